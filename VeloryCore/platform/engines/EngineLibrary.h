// EngineLibrary: the on-device engines (whisper.cpp, llama and their ggml, FFTW, CLD2) are
// not linked into the program: they are a library of their own, velory-engines.so, loaded
// with dlopen when a feature first calls one of them. The idle tray application then maps
// none of them, nor OpenMP's runtime. The core calls the engines' functions by their own
// names (EngineFunctions lists them); each call goes through the table the library hands
// over, loaded once, on the first call, by whichever thread makes it.
//
// A program that links an engine itself (a test that writes models with ggml) keeps its own
// copy: the core's forwarding definitions give way to it.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

namespace velory::engines {

struct Table;

class EngineLibraryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The table of the engine library, loaded on the first call; throws EngineLibraryError when
// the library is missing or is not this build's (and again at every later call).
const Table& table();

// Whether the library has been loaded into this process.
bool isLoaded();

// Where the running program finds the library: beside itself, in ../lib/velory from itself
// (where the package installs it), or, for a program inside the build tree, where this build
// made it. Empty when it is in none of them.
std::filesystem::path libraryFor(const std::filesystem::path& executable);

inline constexpr const char* kLibraryName = "velory-engines.so";

}  // namespace velory::engines
