// velory-model-check FILE: loads a ggml Whisper model with whisper.cpp and sets up one
// decoding state, then exits 0. Exits 10 when the load fails, 11 when the state cannot be
// set up, 12 on a wrong command line; a crash inside whisper.cpp ends only this process.
// ModelFile::verify() runs it once per file before the application loads that file.
//
// Built without sanitizers and linked with whisper.cpp alone. It limits itself: address
// space to a few times the file (a damaged header can make whisper.cpp allocate without
// end) and CPU time, so a runaway load ends instead of filling the machine.
#include <whisper.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdlib>

namespace {

constexpr int kLoadFailed = 10;
constexpr int kStateFailed = 11;
constexpr int kUsage = 12;

void quiet(ggml_log_level, const char*, void*) {}

void limitResources(off_t fileBytes) {
    // Room for the weights, their compute buffers and the threads' stacks.
    const rlim_t memory = static_cast<rlim_t>(fileBytes) * 3 + (rlim_t{4} << 30);
    const rlimit address{memory, memory};
    setrlimit(RLIMIT_AS, &address);
    // Reading and preparing even the largest model takes seconds of CPU (the reading is
    // mostly waiting for the disk); two minutes of CPU is a load that will not end.
    const rlimit cpu{120, 120};
    setrlimit(RLIMIT_CPU, &cpu);
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return kUsage;
    struct stat info {};
    if (stat(argv[1], &info) != 0) return kLoadFailed;
    limitResources(info.st_size);
    // ggml answers its own aborts by attaching a debugger to print a backtrace, which takes
    // tens of seconds; the verdict needs only the signal.
    setenv("GGML_NO_BACKTRACE", "1", 1);
    whisper_log_set(&quiet, nullptr);

    whisper_context_params params = whisper_context_default_params();
    whisper_context* context = whisper_init_from_file_with_params_no_state(argv[1], params);
    if (context == nullptr) return kLoadFailed;
    whisper_state* state = whisper_init_state(context);
    if (state == nullptr) {
        whisper_free(context);
        return kStateFailed;
    }
    whisper_free_state(state);
    whisper_free(context);
    return EXIT_SUCCESS;
}
