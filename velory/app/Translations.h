// The application's string tables. Each area of the application keeps its own catalogue
// (resources/translations/<catalogue>_<language>.ts), so the windows can grow their texts
// side by side; at start every catalogue is loaded for the user's language, falling back to
// English where a catalogue has no file for it.
#pragma once

#include <QLocale>
#include <QStringList>
#include <QTranslator>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <vector>

namespace velory::app {

// The count a text with plural forms is asked for with (qtTrId(id, n), "%n" in the text):
// Qt takes an int, so a larger count is shown as the largest one.
inline int pluralCount(std::int64_t count) { return static_cast<int>(std::clamp<std::int64_t>(count, 0, INT_MAX)); }

// The catalogue names found in the resources ("velory", "velory_meeting", ...).
QStringList translationCatalogues();

// One loaded translator per catalogue, for `locale` or else English; catalogues with neither
// are left out. The caller installs them and keeps them alive while installed.
std::vector<std::unique_ptr<QTranslator>> loadTranslations(const QLocale& locale);

// Holds the catalogues installed on the running application until it is destroyed.
class InstalledTranslations {
public:
    explicit InstalledTranslations(const QLocale& locale);
    ~InstalledTranslations();
    InstalledTranslations(const InstalledTranslations&) = delete;
    InstalledTranslations& operator=(const InstalledTranslations&) = delete;

    bool empty() const { return translators_.empty(); }

private:
    std::vector<std::unique_ptr<QTranslator>> translators_;
};

}  // namespace velory::app
