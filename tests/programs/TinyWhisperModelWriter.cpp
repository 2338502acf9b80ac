// velory-tiny-whisper-model FILE: writes the tests' random-weight Whisper model
// (TinyWhisperModel, default options) to FILE and prints the text the model is built to
// recognise in a few seconds of speech, so the journeys can give the program an on-device
// model and know what it must paste.
#include "tests/fixtures/TinyWhisperModel.h"

#include <exception>
#include <iostream>

int main(int argc, char** argv) {
    using velory::test::TinyWhisperModel;
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " FILE\n";
        return 2;
    }
    try {
        const TinyWhisperModel::Options options;
        TinyWhisperModel::write(argv[1], options);
        std::cout << TinyWhisperModel::recognisedText(options) << "\n";
    } catch (const std::exception& error) {
        std::cerr << argv[0] << ": " << error.what() << "\n";
        return 1;
    }
    return 0;
}
