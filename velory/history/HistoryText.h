// HistoryText: the date, time and number texts of the history window.
//
// Dates follow the user's locale in ICU's medium style ("Dec 16, 2026", "2026/12/16"), which
// QLocale does not offer; times use the locale's short time format. Both read the process's
// display locale and time zone, which setDisplayLocale sets for Qt and ICU together, so the
// day a row is grouped under and the time shown beside it never disagree.
//
// The format keys of the window carry their printf-style placeholder in the key ("%.1f",
// "%lld", "%@"); the text behind a key holds the same placeholder, and the value goes in
// where it stands. Translations are never handed to printf as a format.
#pragma once

#include "VeloryCore/storage/InstantText.h"

#include <QByteArray>
#include <QLocale>
#include <QString>

#include <cstdint>
#include <memory>

namespace velory::app {

// Sets the locale of Qt's default QLocale and of ICU and, when `timeZoneId` is not empty,
// the time zone of the C library (TZ), Qt and ICU. An empty id re-reads the host's zone.
void setDisplayLocale(const QLocale& locale, const QByteArray& timeZoneId = {});

// The calendar day of an instant in the display time zone, in the display locale's medium
// date style. One formatter serves a whole pass over a list; it follows the locale and zone
// that were set when it was made.
class MediumDateFormatter {
public:
    MediumDateFormatter();
    ~MediumDateFormatter();
    MediumDateFormatter(const MediumDateFormatter&) = delete;
    MediumDateFormatter& operator=(const MediumDateFormatter&) = delete;
    QString text(Instant instant) const;

private:
    struct Icu;
    std::unique_ptr<Icu> icu_;
};

// One instant's day text, with a formatter of its own.
QString mediumDateText(Instant instant);
// The time of day of `instant` in the display time zone, in the locale's short time format.
QString shortTimeText(Instant instant);

// The text of a key with its one placeholder replaced by `value`; a text without the
// placeholder is returned as it stands.
QString fillFormat(const QString& text, QStringView placeholder, const QString& value);

// "menu.duration_seconds %.1f": the seconds with one decimal.
QString durationSecondsText(double seconds);
// "meeting.segment_count %lld".
QString segmentCountText(std::int64_t count);
// "history.delete_session_message %@" with the title.
QString deleteSessionMessageText(const QString& title);

}  // namespace velory::app
