#include "velory/history/HistoryText.h"

#include "velory/app/Translations.h"

#include <QDateTime>

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cstdlib>
#include <ctime>
#include <memory>

namespace velory::app {

void setDisplayLocale(const QLocale& locale, const QByteArray& timeZoneId) {
    QLocale::setDefault(locale);
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale(locale.name().toUtf8().constData()), status);
    if (!timeZoneId.isEmpty()) {
        ::setenv("TZ", timeZoneId.constData(), 1);
        ::tzset();
        icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZoneId.constData())));
    } else {
        icu::TimeZone::adoptDefault(icu::TimeZone::detectHostTimeZone());
    }
}

namespace {

QDateTime localDateTime(Instant instant) {
    return QDateTime::fromMSecsSinceEpoch(instant.time_since_epoch().count(), Qt::LocalTime);
}

}  // namespace

struct MediumDateFormatter::Icu {
    std::unique_ptr<icu::DateFormat> format;
};

MediumDateFormatter::MediumDateFormatter() : icu_(std::make_unique<Icu>()) {
    icu_->format.reset(icu::DateFormat::createDateInstance(icu::DateFormat::kMedium, icu::Locale::getDefault()));
}

MediumDateFormatter::~MediumDateFormatter() = default;

QString MediumDateFormatter::text(Instant instant) const {
    if (!icu_->format) return localDateTime(instant).date().toString(Qt::ISODate);
    icu::UnicodeString text;
    icu_->format->format(static_cast<UDate>(instant.time_since_epoch().count()), text);
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

QString mediumDateText(Instant instant) { return MediumDateFormatter().text(instant); }

QString shortTimeText(Instant instant) {
    return QLocale().toString(localDateTime(instant).time(), QLocale::ShortFormat);
}

QString fillFormat(const QString& text, QStringView placeholder, const QString& value) {
    QString filled = text;
    const qsizetype at = filled.indexOf(placeholder);
    if (at >= 0) filled.replace(at, placeholder.size(), value);
    return filled;
}

QString durationSecondsText(double seconds) {
    //% "%.1fs"
    return fillFormat(qtTrId("menu.duration_seconds %.1f"), u"%.1f", QLocale::c().toString(seconds, 'f', 1));
}

QString segmentCountText(std::int64_t count) {
    return qtTrId("meeting.segment_count %lld", pluralCount(count));
}

QString deleteSessionMessageText(const QString& title) {
    //% "Delete \"%@\" and all its segments?"
    return fillFormat(qtTrId("history.delete_session_message %@"), u"%@", title);
}

}  // namespace velory::app
