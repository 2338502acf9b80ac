/*
 * Builds one row of a session list from a value and colours it by speaker. The constructor creates
 * the labels and ends with applyColors; a palette change runs applyColors again, and nothing else
 * is updated after construction. speakerColor tests the local label first, then the fixed palette,
 * then falls back to the channel. The unchanged speaker label stays in content_ for that lookup,
 * while the header shows its translated, upper-case form.
 */
#include "velory/sessions/MeetingSegmentRow.h"

#include "VeloryCore/sessions/MeetingSessionManager.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace velory::app {

namespace {

constexpr double kNameTracking = 0.8;

// Passes the length along, since a string_view need not end in a null character.
QString fromView(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

// Matches the whole stored label, case included, so text that is already localized passes through
// as it is.
QString speakerDisplayName(const QString& speakerLabel) {
    if (speakerLabel == fromView(MeetingSessionManager::localSpeakerLabel)) return qtTrId("meeting.speaker_you");
    if (speakerLabel == fromView(MeetingSessionManager::remoteSpeakerLabel)) return qtTrId("meeting.speaker_remote");
    return speakerLabel;
}

// The table is built on the first call and shared by reference afterwards.
const std::map<QString, QColor>& speakerColorPalette() {
    // Sixteen colours, none shared between the sides: the remote speakers keep the desktop's
    // standard named colours, the local ones have hues of their own, so "Speaker 1" and
    // "Speaker A" are never taken for one person. Each reads on the light and the dark
    // window background alike.
    static const std::map<QString, QColor> palette = [] {
        const std::pair<char, QColor> remote[] = {
            {'A', QColor(0xFF, 0x95, 0x00)},  // orange
            {'B', QColor(0xAF, 0x52, 0xDE)},  // purple
            {'C', QColor(0x34, 0xC7, 0x59)},  // green
            {'D', QColor(0xFF, 0x2D, 0x55)},  // pink
            {'E', QColor(0x32, 0xAD, 0xE6)},  // cyan
            {'F', QColor(0x00, 0xC7, 0xBE)},  // mint
            {'G', QColor(0x58, 0x56, 0xD6)},  // indigo
            {'H', QColor(0xA2, 0x84, 0x5E)},  // brown
        };
        const QColor local[] = {
            QColor(0xE0, 0x46, 0x3A),  // red
            QColor(0xC9, 0x9A, 0x00),  // gold
            QColor(0x7F, 0xA3, 0x1F),  // lime
            QColor(0x2F, 0x7F, 0xD8),  // blue
            QColor(0xC2, 0x37, 0x9B),  // magenta
            QColor(0x0F, 0x85, 0x77),  // teal
            QColor(0x9C, 0x4A, 0x2E),  // rust
            QColor(0x5F, 0x6F, 0x8A),  // slate
        };
        std::map<QString, QColor> table;
        for (const auto& [letter, colour] : remote) table[QStringLiteral("Speaker ") + QLatin1Char(letter)] = colour;
        // Position decides the label: the first entry, red, becomes "Speaker 1" and the eighth,
        // slate, "Speaker 8". Reordering the array would recolour the local speakers.
        int number = 1;
        for (const QColor& colour : local) table[QStringLiteral("Speaker ") + QString::number(number++)] = colour;
        return table;
    }();
    return palette;
}

QColor speakerColor(const QString& speakerLabel, std::optional<DualAudioCapture::Channel> channel,
                    const QPalette& appearance) {
    if (speakerLabel == fromView(MeetingSessionManager::localSpeakerLabel)) return tokens::accent().resolve(appearance);
    const auto& palette = speakerColorPalette();
    // A palette label wins over the channel: "Speaker 3" is lime whichever channel it came from.
    if (const auto found = palette.find(speakerLabel); found != palette.end()) return found->second;
    if (!channel) return tokens::inkSecondary().resolve(appearance);
    // Live rows carry a localized name that need not match the stored label, so the channel still
    // gives them the right side's colour.
    return *channel == DualAudioCapture::Channel::systemAudio ? tokens::inkTertiary().resolve(appearance)
                                                              : tokens::accent().resolve(appearance);
}

// The parameter is moved into content_ before the body runs, so everything below must read
// content_, not content.
MeetingSegmentRow::MeetingSegmentRow(SegmentRowContent content, QWidget* parent)
    : QWidget(parent), content_(std::move(content)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 8, 16, 8);
    column->setSpacing(4);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    QFont nameFont = tokens::monoLabel();
    nameFont.setLetterSpacing(QFont::AbsoluteSpacing, kNameTracking);
    speaker_ = new QLabel(speakerDisplayName(content_.speakerLabel).toUpper(), this);
    speaker_->setFont(nameFont);
    time_ = new QLabel(formatDurationClock(content_.timestamp), this);
    time_->setFont(tokens::monoCaption());
    header->addWidget(speaker_);
    header->addWidget(time_);
    header->addStretch(1);
    column->addLayout(header);

    text_ = new QLabel(content_.text, this);
    text_->setFont(tokens::monoBody());
    text_->setWordWrap(true);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(text_);

    // A missing and an empty translation both leave translation_ null, which applyColors has to
    // check.
    if (content_.translatedText && !content_.translatedText->isEmpty()) {
        translation_ = new QLabel(*content_.translatedText, this);
        translation_->setFont(tokens::monoBody());
        translation_->setWordWrap(true);
        translation_->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(translation_);
    }
    // Must come after the labels exist, because applyColors dereferences three of them unchecked.
    applyColors();
}

void MeetingSegmentRow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // applyColors sets palettes on the child labels only, so it does not send this widget another
    // PaletteChange.
    if (event->type() == QEvent::PaletteChange) applyColors();
}

void MeetingSegmentRow::applyColors() {
    const QPalette& appearance = palette();
    // Starts from a copy of the label's palette so that only the text colour changes.
    QPalette namePalette = speaker_->palette();
    namePalette.setColor(QPalette::WindowText, speakerColor(content_.speakerLabel, content_.channel, appearance));
    speaker_->setPalette(namePalette);
    tokens::applyTextColor(*time_, tokens::inkTertiary(), appearance);
    tokens::applyTextColor(*text_, tokens::inkSecondary(), appearance);
    if (translation_) tokens::applyTextColor(*translation_, tokens::inkTertiary(), appearance);
}

}  // namespace velory::app
