#include "VeloryCore/transcription/ModelDownloader.h"

#include "VeloryCore/transcription/LocalWhisperError.h"
#include "VeloryCore/transcription/ModelStorage.h"

#include <cstdlib>
#include <utility>

namespace velory {
namespace {

std::string trimSlashes(std::string url) {
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

}  // namespace

const std::vector<ModelDownloader::HubFile>& ModelDownloader::defaultFiles() {
    using Algorithm = Digest::Algorithm;
    static const std::vector<HubFile> files{
        {"tiny", "ggml-tiny.bin", Digest{Algorithm::sha1, "bd577a113a864445d4c299885e0cb97d4ba92b5f"}},
        {"small", "ggml-small.bin", Digest{Algorithm::sha1, "55356645c2b361a969dfd0ef2c5a50d530afd8d5"}},
        {"medium", "ggml-medium.bin", Digest{Algorithm::sha1, "fd9727b6e1217c2f614f9b698455c4ffd82463b4"}},
        {"large-v3_turbo", "ggml-large-v3-turbo.bin",
         Digest{Algorithm::sha1, "4af2b29d7ec73d781377bfd1758ca957a807e941"}},
    };
    return files;
}

std::string ModelDownloader::defaultBaseUrl() {
    static const std::string url = [] {
        const char* custom = std::getenv("VELORY_MODEL_HUB_URL");
        return std::string(custom != nullptr && *custom != '\0'
                               ? custom
                               : "https://huggingface.co/ggerganov/whisper.cpp/resolve/main");
    }();
    return url;
}

ModelDownloader::ModelDownloader(std::string baseUrl, std::vector<HubFile> files)
    : baseUrl_(trimSlashes(std::move(baseUrl))), files_(std::move(files)) {}

ModelDownloader::HubFile ModelDownloader::fileFor(std::string_view downloadName) const {
    for (const HubFile& file : files_)
        if (file.downloadName == downloadName) return file;
    return HubFile{std::string(downloadName), "ggml-" + std::string(downloadName) + ".bin", std::nullopt};
}

std::filesystem::path ModelDownloader::download(std::string_view downloadName, const std::filesystem::path& base,
                                                const ProgressHandler& progress, std::stop_token stop) const {
    ModelStorage::requireSafeVariantName(downloadName);
    const HubFile file = fileFor(downloadName);
    const std::string url = baseUrl_ + "/" + file.fileName;
    if (!FileDownload::isAllowedAddress(url))
        throw LocalWhisperError::downloadFailed("the model hub address does not use HTTPS");
    const std::filesystem::path folder = base / "whisper.cpp" / std::string(downloadName);
    const std::filesystem::path destination = folder / file.fileName;
    std::error_code error;
    if (std::filesystem::is_regular_file(destination, error)) return folder;
    std::filesystem::create_directories(folder, error);
    if (error) throw LocalWhisperError::downloadFailed("the model folder cannot be created (" + error.message() + ")");
    try {
        try {
            FileDownload::fetch(url, file.digest, destination, progress, stop);
        } catch (const FileDownloadError& failure) {
            throw LocalWhisperError::downloadFailed(failure.what());
        }
    } catch (...) {
        // Leave no empty folders behind either; remove() refuses folders that hold anything.
        std::error_code ignored;
        std::filesystem::remove(folder, ignored);
        std::filesystem::remove(folder.parent_path(), ignored);
        throw;
    }
    return folder;
}

}  // namespace velory
