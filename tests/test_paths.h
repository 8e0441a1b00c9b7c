#pragma once
// Where this build keeps what the tests use. The values are compiled once, in
// a source file CMake writes into the build folder (tests/CMakeLists.txt), so
// that no absolute path reaches the compile line of a test: a checkout in
// another folder then hits the compiler cache.

namespace orvik::testing {

extern const char* const kTestDataDir;    // tests/data of the source tree
extern const char* const kCorporaDir;     // the public test corpora beside the checkout (may be missing)
extern const char* const kOrvikBinary;    // the built program
extern const char* const kOrvikLauncher;  // blank-separated words put before it (a cross build's emulator), or ""

}  // namespace orvik::testing

#define ORVIK_TEST_DATA ::orvik::testing::kTestDataDir
#define ORVIK_BINARY ::orvik::testing::kOrvikBinary
#define ORVIK_LAUNCHER ::orvik::testing::kOrvikLauncher
#define ORVIK_CORPORA ::orvik::testing::kCorporaDir
