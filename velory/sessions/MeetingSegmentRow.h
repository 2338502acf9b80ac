// MeetingSegmentRow: one finished segment in a session window's list: the speaker's name in
// its colour, the time into the session, the text and, when there is one, its translation.
// The name and colour come from plain functions (speakerDisplayName, speakerColor and the
// fixed speakerColorPalette of the eight diarized speakers) that tests check without pixels.
// The row keeps no state beyond what it was given; GUI thread.
#pragma once

#include "velory/ui/DesignTokens.h"

#include "VeloryCore/audio/DualAudioCapture.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <map>
#include <optional>

class QLabel;

namespace velory::app {

// "You" and "Remote" in the user's language; any other label unchanged.
QString speakerDisplayName(const QString& speakerLabel);
// The sixteen diarized labels ("Speaker A".."Speaker H", "Speaker 1".."Speaker 8") and
// their fixed colours, sixteen different ones: a local and a remote speaker never share one.
const std::map<QString, QColor>& speakerColorPalette();
// "You": accent; a palette label: its colour; otherwise by channel: system audio
// inkTertiary, microphone accent, none inkSecondary.
QColor speakerColor(const QString& speakerLabel, std::optional<DualAudioCapture::Channel> channel,
                    const QPalette& appearance);

struct SegmentRowContent {
    std::optional<DualAudioCapture::Channel> channel;
    QString speakerLabel;
    double timestamp = 0;
    QString text;
    std::optional<QString> translatedText;
};

class MeetingSegmentRow final : public QWidget {
    Q_OBJECT

public:
    explicit MeetingSegmentRow(SegmentRowContent content, QWidget* parent = nullptr);

    const SegmentRowContent& content() const { return content_; }
    QLabel* speakerLabel() const { return speaker_; }
    QLabel* timeLabel() const { return time_; }
    QLabel* textLabel() const { return text_; }
    QLabel* translationLabel() const { return translation_; }  // null without a translation

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyColors();

    SegmentRowContent content_;
    QLabel* speaker_;
    QLabel* time_;
    QLabel* text_;
    QLabel* translation_ = nullptr;
};

}  // namespace velory::app
