#include "VeloryCore/platform/llama/LlamaLanguageModelService.h"

#include "VeloryCore/support/Log.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <sstream>

namespace velory {
namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

}  // namespace

LlamaLanguageModelService::Device LlamaLanguageModelService::thisDevice() {
    Device device;
#if defined(__x86_64__) || defined(__i386__)
    device.isX86 = true;
#endif
    std::ifstream cpuinfo("/proc/cpuinfo");
    for (std::string line; std::getline(cpuinfo, line);) {
        if (!line.starts_with("flags")) continue;
        std::istringstream words(line.substr(line.find(':') + 1));
        for (std::string flag; words >> flag;) device.cpuFlags.insert(flag);
        break;
    }
    const long pages = ::sysconf(_SC_PHYS_PAGES), pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages > 0 && pageSize > 0)
        device.memoryBytes = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
    return device;
}

bool LlamaLanguageModelService::isEligible(const Device& device, std::uint64_t minimumMemoryBytes) {
    if (device.memoryBytes < minimumMemoryBytes) return false;
    if (!device.isX86) return true;
    static constexpr std::array<std::string_view, 6> kAssumed{"avx", "avx2", "fma", "f16c", "bmi2", "sse4_2"};
    return std::all_of(kAssumed.begin(), kAssumed.end(),
                       [&](std::string_view flag) { return device.cpuFlags.contains(flag); });
}

bool LlamaLanguageModelService::covers(const std::vector<std::string>& languages, std::string_view localeIdentifier) {
    std::vector<std::string> parts;
    std::string part;
    for (const char c : localeIdentifier) {
        if (c == '-' || c == '_' || c == '.' || c == '@') {
            parts.push_back(lower(part));
            part.clear();
            if (c == '.' || c == '@') break;  // "ja_JP.UTF-8": the encoding says nothing
        } else {
            part.push_back(c);
        }
    }
    if (!part.empty()) parts.push_back(lower(part));
    if (parts.empty() || parts[0].empty()) return false;
    std::string key = parts[0];
    if (key == "zh") {
        std::string script = "Hans";
        for (std::size_t i = 1; i < parts.size(); ++i) {
            if (parts[i] == "hant" || parts[i] == "tw" || parts[i] == "hk" || parts[i] == "mo") script = "Hant";
            if (parts[i] == "hans") script = "Hans";
        }
        key += "-" + script;
    }
    return std::find(languages.begin(), languages.end(), key) != languages.end();
}

LlamaLanguageModelService::LlamaLanguageModelService(std::shared_ptr<LlamaEngine> engine,
                                                     LanguageModelManager& manager, Device device)
    : engine_(std::move(engine)), manager_(manager), device_(std::move(device)) {
    // A new selection swaps the model, but only where one was loaded: an unused model
    // stays on disk until the first exchange or prewarm asks for it.
    selectionConnection_ = manager_.selectedVariantChanged.connect([this](const std::string&) {
        if (engine_->isLoaded()) prewarm();
    });
    deletionConnection_ = manager_.modelDeleted.connect([this](const std::string& id) {
        const auto entry = manager_.entry(id);
        const auto loaded = engine_->loadedFile();
        if (entry && loaded && loaded->filename() == entry->fileName) engine_->unload();
    });
    // A download gives the file a new chance with llama.
    modelsConnection_ = manager_.modelsChanged.connect([this] {
        std::lock_guard lock(mutex_);
        std::erase_if(refused_, [&](const std::string& id) {
            return manager_.state(id) == LanguageModelManager::FileState::downloading;
        });
    });
}

LlamaLanguageModelService::~LlamaLanguageModelService() {
    manager_.selectedVariantChanged.disconnect(selectionConnection_);
    manager_.modelDeleted.disconnect(deletionConnection_);
    manager_.modelsChanged.disconnect(modelsConnection_);
    worker_.stop();
}

LanguageModelAvailability LlamaLanguageModelService::availability() const {
    const std::string selected = manager_.selectedVariant();
    const auto entry = manager_.entry(selected);
    if (!entry) return LanguageModelAvailability::unavailable;
    if (!isEligible(device_, entry->minimumMemoryBytes)) return LanguageModelAvailability::deviceNotEligible;
    if (manager_.state(selected) != LanguageModelManager::FileState::present)
        return LanguageModelAvailability::modelNotReady;
    std::lock_guard lock(mutex_);
    return refused_.contains(selected) ? LanguageModelAvailability::unavailable : LanguageModelAvailability::available;
}

bool LlamaLanguageModelService::supportsLocale(std::string_view localeIdentifier) const {
    const auto entry = manager_.entry(manager_.selectedVariant());
    return entry && covers(entry->languages, localeIdentifier);
}

void LlamaLanguageModelService::prewarm() {
    worker_.post([this] {
        if (availability() != LanguageModelAvailability::available) return;
        try {
            ensureLoaded();
        } catch (const std::exception& error) {
            log::logger("LlamaCpp")->warn("Prewarming the language model failed: {}", error.what());
        }
    });
}

void LlamaLanguageModelService::waitForPrewarm() { worker_.drain(); }

int LlamaLanguageModelService::loadCount() const {
    std::lock_guard lock(mutex_);
    return loadCount_;
}

void LlamaLanguageModelService::ensureLoaded() {
    std::lock_guard load(loadMutex_);
    const std::string selected = manager_.selectedVariant();
    const auto file = manager_.modelFile(selected);
    if (!file) throw LanguageModelError("The on-device language model is not downloaded.");
    if (engine_->loadedFile() == file) return;
    {
        std::lock_guard lock(mutex_);
        if (refused_.contains(selected)) throw LanguageModelError("The on-device language model could not be loaded.");
    }
    // The engine loads a file once however many of its users ask at the same time (the
    // translation backend shares it).
    bool loaded = false;
    try {
        loaded = engine_->loadUnlessLoaded(*file);
    } catch (const LanguageModelError&) {
        std::lock_guard lock(mutex_);
        ++loadCount_;
        refused_.insert(selected);
        throw;
    }
    if (loaded) {
        std::lock_guard lock(mutex_);
        ++loadCount_;
    }
}

std::string LlamaLanguageModelService::respond(std::string_view instructions, std::string_view prompt,
                                               const LanguageModelGenerationOptions& options, std::stop_token stop) {
    ensureLoaded();
    return engine_->respond(instructions, prompt, options, std::move(stop));
}

}  // namespace velory
