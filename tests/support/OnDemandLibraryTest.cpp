#include "VeloryCore/support/OnDemandLibrary.h"

#include <gtest/gtest.h>

#include <string>

namespace velory {
namespace {

// A library that is there gives its functions, opened once; what is missing is an error that
// names what is missing, asked again at the next call.
TEST(OnDemandLibrary, GivesTheLibrarysFunctionsAndNamesWhatIsMissing) {
    OnDemandLibrary math("libm.so.6");
    EXPECT_FALSE(math.isLoaded());
    const auto cosine = reinterpret_cast<double (*)(double)>(math.symbol("cos"));
    EXPECT_TRUE(math.isLoaded());
    EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
    try {
        math.symbol("velory_no_such_function");
        FAIL() << "a missing function was found";
    } catch (const OnDemandLibraryError& error) {
        EXPECT_NE(std::string(error.what()).find("velory_no_such_function"), std::string::npos) << error.what();
    }

    OnDemandLibrary missing("libvelory-no-such-library.so.1");
    for (int call = 0; call < 2; ++call) {
        try {
            missing.symbol("anything");
            FAIL() << "a missing library was opened";
        } catch (const OnDemandLibraryError& error) {
            EXPECT_NE(std::string(error.what()).find("libvelory-no-such-library.so.1"), std::string::npos)
                << error.what();
        }
        EXPECT_FALSE(missing.isLoaded());
    }
}

}  // namespace
}  // namespace velory
