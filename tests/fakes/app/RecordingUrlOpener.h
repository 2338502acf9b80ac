// RecordingUrlOpener: a UrlOpener that opens nothing and records each address in order.
#pragma once

#include "velory/platform/UrlOpener.h"

#include <vector>

namespace velory::test {

class RecordingUrlOpener final : public app::UrlOpener {
public:
    bool open(const QUrl& url) override {
        opened.push_back(url);
        return true;
    }
    std::vector<QUrl> opened;
};

}  // namespace velory::test
