// The core's definitions of the engines' functions: each forwards to the engine library's
// table, which the first call loads. They are weak, so a program that links an engine itself
// (a test's model writer) uses its own copy instead.
#include "VeloryCore/platform/engines/EngineFunctions.h"
#include "VeloryCore/platform/engines/EngineLibrary.h"

#define VELORY_ENGINE_C_FORWARD(returnType, name, parameters, arguments) \
    extern "C" [[gnu::weak]] returnType name parameters { return velory::engines::table().name arguments; }
VELORY_ENGINE_C_FUNCTIONS(VELORY_ENGINE_C_FORWARD)
#undef VELORY_ENGINE_C_FORWARD

namespace CLD2 {
#define VELORY_ENGINE_CLD2_FORWARD(returnType, name, parameters, arguments) \
    [[gnu::weak]] returnType name parameters { return velory::engines::table().cld2_##name arguments; }
VELORY_ENGINE_CLD2_FUNCTIONS(VELORY_ENGINE_CLD2_FORWARD)
#undef VELORY_ENGINE_CLD2_FORWARD
}  // namespace CLD2
