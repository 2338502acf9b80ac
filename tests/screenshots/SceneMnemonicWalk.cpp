// Every scene of the screenshot runner, in English and Japanese: no text Qt reads for a
// keyboard mnemonic (buttons, menu items, tabs, group titles, labels with a buddy) holds an
// "&" that would be taken as a mnemonic mark and vanish from the text. The texts come from
// the translations and the fixture data the scenes show, so a new "&" in a catalogue or a
// widget that forgets to double it fails here.
#include "tests/screenshots/SceneStage.h"

#include "velory/ui/MnemonicText.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QTabBar>
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <set>

namespace velory::app::screenshots {
namespace {

struct Walk {
    int checked = 0;
    QStringList faults;

    void check(const QObject& owner, const QString& text) {
        if (text.isEmpty()) return;
        ++checked;
        if (hasMnemonicMark(text))
            faults << QStringLiteral("%1 (%2): \"%3\"").arg(QString::fromLatin1(owner.metaObject()->className()),
                                                           owner.objectName(), text);
    }

    void visit(QWidget& widget) {
        if (auto* button = qobject_cast<QAbstractButton*>(&widget)) check(widget, button->text());
        if (auto* label = qobject_cast<QLabel*>(&widget); label && label->buddy()) check(widget, label->text());
        if (auto* group = qobject_cast<QGroupBox*>(&widget)) check(widget, group->title());
        if (auto* tabs = qobject_cast<QTabBar*>(&widget)) {
            for (int i = 0; i < tabs->count(); ++i) check(widget, tabs->tabText(i));
        }
        if (qobject_cast<QMenu*>(&widget)) {
            for (QAction* action : widget.actions()) {
                if (!action->isSeparator()) check(*action, action->text());
            }
        }
    }
};

// The scene's windows and everything in them, menus not yet opened included.
Walk walkEverything() {
    Walk walk;
    std::set<QWidget*> seen;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!seen.insert(top).second) continue;
        walk.visit(*top);
        for (QWidget* child : top->findChildren<QWidget*>()) {
            if (seen.insert(child).second) walk.visit(*child);
        }
    }
    return walk;
}

struct SceneCase {
    const Scene* scene;
    QString language;
};

void PrintTo(const SceneCase& c, std::ostream* os) { *os << c.scene->name << ' ' << c.language.toStdString(); }

class SceneTexts : public ::testing::TestWithParam<SceneCase> {};

TEST_P(SceneTexts, ShowEveryAmpersandAsItStands) {
    const SceneCase& c = GetParam();
    SceneStage stage(*c.scene, c.language, false);
    const Walk walk = walkEverything();
    std::printf("%s-%s: %d texts checked\n", c.scene->name, qPrintable(c.language), walk.checked);
    RecordProperty("texts_checked", walk.checked);
    EXPECT_GT(walk.checked, 0) << "a scene without a single button or tab walked nothing";
    EXPECT_TRUE(walk.faults.isEmpty()) << qPrintable(walk.faults.join(QLatin1Char('\n')));
}

std::vector<SceneCase> allScenes() {
    std::vector<SceneCase> cases;
    for (const Scene& scene : scenes()) {
        for (const char* language : {"en", "ja"}) cases.push_back({&scene, QString::fromLatin1(language)});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Scenes, SceneTexts, ::testing::ValuesIn(allScenes()),
                         [](const ::testing::TestParamInfo<SceneCase>& info) {
                             std::string name = std::string(info.param.scene->name) + "_" +
                                                info.param.language.toStdString();
                             for (char& ch : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             }
                             return name;
                         });

}  // namespace
}  // namespace velory::app::screenshots
