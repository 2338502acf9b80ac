#include "VeloryCore/transcription/ModelStorage.h"

#include "VeloryCore/support/DataFolder.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace velory {

std::filesystem::path ModelStorage::defaultModelsDirectory() {
    const auto folder = applicationDataFolder();
    if (!folder) throw ModelStorageError("The data folder is unavailable: neither XDG_DATA_HOME nor HOME is set.");
    return *folder / "Models";
}

bool ModelStorage::isSafeVariantName(std::string_view variant) {
    return !variant.empty() && variant != "." && variant.find('/') == std::string_view::npos &&
           variant.find('\0') == std::string_view::npos && variant.find("..") == std::string_view::npos;
}

void ModelStorage::requireSafeVariantName(std::string_view variant) {
    if (!isSafeVariantName(variant))
        throw ModelStorageError("The model name \"" + std::string(variant) + "\" is not a plain name.");
}

std::filesystem::path ModelStorage::modelFile(const std::filesystem::path& path) {
    std::error_code error;
    if (std::filesystem::is_regular_file(path, error)) return path;
    std::vector<std::filesystem::path> candidates;
    for (const auto& entry : std::filesystem::directory_iterator(path, error)) {
        std::error_code ignored;
        if (entry.path().extension() == ".bin" && entry.is_regular_file(ignored)) candidates.push_back(entry.path());
    }
    if (candidates.empty()) throw ModelStorageError("No model file was found in " + path.string() + ".");
    return *std::min_element(candidates.begin(), candidates.end());
}

}  // namespace velory
