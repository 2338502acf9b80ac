// ctest-qt-platform: offscreen
// The session detail's title: a title cut from a longer text when the session was saved
// ends with "…", after a whole user-perceived character; a whole title gets none.
#include "velory/history/HistoryLogic.h"

#include "velory/sessions/SessionSaving.h"
#include "tests/ui/TranslationViewsTesting.h"
#include "tests/ui/history/HistoryTesting.h"

#include <QTextBoundaryFinder>
#include <gtest/gtest.h>

namespace velory::app {
namespace {

// The count is of whole pieces, so a piece of several code points is never split here; zero or
// fewer times gives an empty string.
std::string repeated(const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

TEST(SessionTitle, ACutTitleEndsWithAnEllipsisAtAGraphemeBoundary) {
    // Sixty of these are sixty characters but 480 UTF-16 code units, so a cut that counted code
    // units would land inside a family or keep far too few of them.
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";  // one character, eight code units
    const std::string accented = "e\u0301";                                     // é as two code points
    struct Case {
        const char* name;
        std::string_view kind;
        std::vector<std::string> segments;  // the texts the session was saved with
        std::string expectedTail;           // what the shown title ends with
        bool ellipsis;
    };
    // The lengths sit around a limit of fifty characters: 50 stays whole, while 51 accented
    // letters lose one and gain the ellipsis. In exactlyFiftyIsWhole the second segment must not
    // count as cut text, because a meeting is compared with its first segment alone. The monologue
    // cases reach 60 and 50 only when their two segments are added together.
    const std::vector<Case> cases{
        {"longMeetingLine", MeetingSession::sourceTypeMeeting, {repeated("a", 70)}, "aaa", true},
        {"exactlyFiftyIsWhole", MeetingSession::sourceTypeMeeting, {repeated("a", 50), "more words"}, "aaa", false},
        {"shortTitle", MeetingSession::sourceTypeMeeting, {"Weekly sync"}, "sync", false},
        {"familiesAreCutWhole", MeetingSession::sourceTypeMeeting, {repeated(family, 60)}, family, true},
        {"accentsAreCutWhole", MeetingSession::sourceTypeMeeting, {repeated(accented, 51)}, accented, true},
        {"japanese", MeetingSession::sourceTypeMeeting, {repeated("会議", 30)}, "会議", true},
        {"monologueAcrossSegments", MeetingSession::sourceTypeMonologue, {repeated("b", 30), repeated("c", 30)}, "ccc", true},
        {"monologueExactlyFifty", MeetingSession::sourceTypeMonologue, {repeated("b", 25), repeated("c", 25)}, "ccc", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A monologue case must list two segments, since both are read here.
        const std::string whole = c.kind == MeetingSession::sourceTypeMonologue ? c.segments[0] + c.segments[1] : c.segments[0];
        // The session gets the title already cut, as a saved one would have it, so
        // shownSessionTitle can learn of the cut only by comparing it with the segments.
        MeetingSession session = test::sessionAt(test::tokyo(2026, 12, 17, 9, 0), firstCharacters(whole, kSessionTitleLength),
                                                 c.kind, static_cast<std::int64_t>(c.segments.size()));
        std::vector<MeetingSegment> segments;
        for (std::size_t i = 0; i < c.segments.size(); ++i)
            segments.push_back(test::segmentOf(session, static_cast<std::int64_t>(i), double(i), "You", c.segments[i]));

        const QString shown = shownSessionTitle(session, segments);
        const QString ellipsis(QChar(0x2026));
        EXPECT_EQ(shown.endsWith(ellipsis), c.ellipsis) << shown.toStdString();
        // U+2026 is a single UTF-16 code unit, so chopping one removes the ellipsis and nothing of
        // the title.
        const QString body = c.ellipsis ? shown.chopped(1) : shown;
        EXPECT_EQ(body, QString::fromStdString(*session.title)) << "the stored title itself is shown whole";
        EXPECT_TRUE(body.endsWith(QString::fromStdString(c.expectedTail))) << body.toStdString();
        const QString wholeText = QString::fromStdString(whole);
        // The boundary check below uses the body's size as a position in the whole text, which
        // means something only if the body is a prefix of it. A failure here ends the test, later
        // cases included.
        ASSERT_TRUE(wholeText.startsWith(body));
        // The finder and QString::size both count UTF-16 code units, so the position needs no
        // conversion. For an uncut title the position is the end of the text, which is a boundary
        // too.
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, wholeText);
        finder.setPosition(body.size());
        EXPECT_TRUE(finder.isAtBoundary()) << "the cut falls between two characters of the text";
        EXPECT_EQ(shownSessionTitle(session, {}), body) << "nothing to compare with before the segments load";
    }
}

TEST(SessionTitle, AnAbsentTitleIsUntitledWithoutAnEllipsis) {
    test::ScopedLanguage english(QLocale::English);
    const MeetingSession session = test::sessionAt(test::tokyo(2026, 12, 17, 9, 0), std::nullopt,
                                                   MeetingSession::sourceTypeMeeting, 1);
    // The segment is 80 characters long, more than a title holds, so an ellipsis added merely
    // because the text is long would show up here.
    EXPECT_EQ(shownSessionTitle(session, {test::segmentOf(session, 0, 0, "You", repeated("a", 80))}),
              sessionTitleText(session));
}

}  // namespace
}  // namespace velory::app
