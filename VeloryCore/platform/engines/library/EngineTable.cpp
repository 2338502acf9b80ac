// velory-engines.so: the on-device engines in a library of their own, loaded by the program on
// first use (EngineLibrary). It exports one function, which returns the addresses of the
// engines' functions the core calls; everything else stays inside, bound to its own copies.
#include "VeloryCore/platform/engines/EngineFunctions.h"

namespace {

constexpr velory::engines::Table kTable{
    velory::engines::kTableVersion,
    sizeof(velory::engines::Table),
#define VELORY_ENGINE_C_ENTRY(returnType, name, parameters, arguments) &::name,
    VELORY_ENGINE_C_FUNCTIONS(VELORY_ENGINE_C_ENTRY)
#undef VELORY_ENGINE_C_ENTRY
#define VELORY_ENGINE_CLD2_ENTRY(returnType, name, parameters, arguments) &CLD2::name,
    VELORY_ENGINE_CLD2_FUNCTIONS(VELORY_ENGINE_CLD2_ENTRY)
#undef VELORY_ENGINE_CLD2_ENTRY
};

}  // namespace

extern "C" [[gnu::visibility("default")]] const velory::engines::Table* velory_engine_table() { return &kTable; }
