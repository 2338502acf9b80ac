// Client overhead per request against a loopback server that answers at once: the libcurl
// session alone, and the whole Whisper API client and proxy provider (multipart body,
// request, JSON reply). The server runs in this process unless VELORY_BENCH_SERVER names
// one ("http://127.0.0.1:PORT").
//
// Also the helper modes of bench/compare-http.sh:
//   NetClientBench --serve              serve on a free loopback port, print it, run until stdin closes
//   NetClientBench --time URL COUNT     send COUNT transcriptions to URL, print microseconds per request
#include "VeloryCore/domain/WhisperConfiguration.h"
#include "VeloryCore/transcription/ProxyTranscriptionProvider.h"
#include "VeloryCore/transcription/WhisperAPIClient.h"
#include "VeloryCore/transcription/net/HttpSession.h"

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

namespace {

using namespace velory;

const WhisperConfiguration kConfig{"", "whisper-large-v3-turbo", "ja", "", "json"};

// One second of 16 kHz mono 16-bit audio: the size of a short dictation.
const std::vector<std::uint8_t>& oneSecondWav() {
    static const std::vector<std::uint8_t> wav = [] {
        std::vector<std::uint8_t> bytes(32044, 0);
        for (std::size_t i = 44; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 31);
        return bytes;
    }();
    return wav;
}

void installRoutes(httplib::Server& server) {
    // Without it the server's header and body writes wait on the client's delayed ACK,
    // and every client measures the same 40 ms stall instead of itself.
    server.set_tcp_nodelay(true);
    const auto answer = [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"text":"ok"})", "application/json");
    };
    server.Post("/openai/v1/audio/transcriptions", answer);
    server.Post("/v1/transcribe", answer);
    server.Post("/echo", answer);
}

class Server {
public:
    Server() {
        if (const char* external = std::getenv("VELORY_BENCH_SERVER")) {
            base_ = external;
            return;
        }
        installRoutes(server_);
        const int port = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        base_ = "http://127.0.0.1:" + std::to_string(port);
    }
    ~Server() {
        if (thread_.joinable()) {
            server_.stop();
            thread_.join();
        }
    }
    const std::string& base() const { return base_; }

private:
    httplib::Server server_;
    std::thread thread_;
    std::string base_;
};

Server& server() {
    static Server instance;
    return instance;
}

void BM_SessionPost(benchmark::State& state) {
    auto session = HttpSession::make();
    HttpRequest request;
    request.method = "POST";
    request.url = server().base() + "/echo";
    request.body.assign(static_cast<std::size_t>(state.range(0)), 'x');
    for (auto _ : state) benchmark::DoNotOptimize(session->send(request));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SessionPost)->Arg(1024)->Arg(32044)->UseRealTime();

void BM_WhisperClientTranscribe(benchmark::State& state) {
    WhisperAPIClient client(server().base() + "/openai/v1/audio/transcriptions", "bench-key", std::nullopt,
                            HttpSession::make());
    for (auto _ : state) benchmark::DoNotOptimize(client.transcribe(oneSecondWav(), kConfig, {}));
}
BENCHMARK(BM_WhisperClientTranscribe)->UseRealTime();

void BM_ProxyProviderTranscribe(benchmark::State& state) {
    ProxyTranscriptionProvider provider(server().base() + "/v1/transcribe", "bench-key", HttpSession::make());
    for (auto _ : state) benchmark::DoNotOptimize(provider.transcribe(oneSecondWav(), kConfig, {}));
}
BENCHMARK(BM_ProxyProviderTranscribe)->UseRealTime();

int serve() {
    httplib::Server server;
    installRoutes(server);
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread thread([&] { server.listen_after_bind(); });
    std::cout << port << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    server.stop();
    thread.join();
    return 0;
}

int timeRequests(const std::string& url, int count) {
    WhisperAPIClient client(url, "bench-key", std::nullopt, HttpSession::make());
    client.transcribe(oneSecondWav(), kConfig, {});  // open the connection, as the CLI run's first request does
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) client.transcribe(oneSecondWav(), kConfig, {});
    const auto elapsed = std::chrono::steady_clock::now() - start;
    std::printf("%.1f\n", std::chrono::duration<double, std::micro>(elapsed).count() / count);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::string(argv[1]) == "--serve") return serve();
    if (argc >= 4 && std::string(argv[1]) == "--time") return timeRequests(argv[2], std::atoi(argv[3]));
    if (argc >= 2 && std::string(argv[1]) == "--wav") {  // writes the benchmark's WAV for the CLI run
        const auto& wav = oneSecondWav();
        std::fwrite(wav.data(), 1, wav.size(), stdout);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
