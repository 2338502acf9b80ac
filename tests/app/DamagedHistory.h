// A damaged history file as a disk fault or another tool can leave one: a real database of
// a few transcripts whose first 4 KB were then overwritten. Shared by the tests of what the
// application says and does about it.
#pragma once

#include "VeloryCore/storage/TranscriptStore.h"
#include "tests/fixtures/FileContents.h"
#include "tests/storage/StoreTestData.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace velory::app::test {

using velory::test::bytesOf;
using velory::test::namesIn;

// Writes the damaged file (and its folder) and returns its bytes.
inline std::string damagedHistory(const std::filesystem::path& file) {
    std::filesystem::create_directories(file.parent_path());
    {
        TranscriptStore store(file);
        for (int i = 0; i < 3; ++i) store.save(velory::test::transcript("said before " + std::to_string(i))).get();
    }
    std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
    out << std::string(4096, '\x5a');
    out.close();
    return bytesOf(file);
}

}  // namespace velory::app::test
