// The multipart body of transcription uploads, byte for byte, as the builder writes it and
// as the two clients put it on the wire.
#include "VeloryCore/domain/WhisperConfiguration.h"
#include "VeloryCore/transcription/MultipartForm.h"
#include "VeloryCore/transcription/ProxyTranscriptionProvider.h"
#include "VeloryCore/transcription/WhisperAPIClient.h"
#include "VeloryCore/transcription/net/HttpSession.h"
#include "tests/fixtures/RawHttpCapture.h"
#include "tests/fixtures/SampleAudio.h"

#include <gtest/gtest.h>

#include <regex>

namespace velory {
namespace {

using test::RawHttpCapture;
using test::sampleWav;

std::string asText(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

WhisperConfiguration configuration(std::string model, std::string language, std::string prompt, std::string format) {
    return WhisperConfiguration{"ignored-key", std::move(model), std::move(language), std::move(prompt),
                                std::move(format)};
}

// The layout written out by hand, so the test does not share code with the builder.
std::string expectedBody(const std::string& boundary, const std::string& audio, const std::string& model,
                         const std::string& language, const std::string& prompt, const std::string& format) {
    const auto field = [&](const std::string& name, const std::string& value) {
        return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
    };
    std::string body = "--" + boundary + "\r\n" +
                       "Content-Disposition: form-data; name=\"file\"; filename=\"recording.wav\"\r\n" +
                       "Content-Type: audio/wav\r\n\r\n" + audio + "\r\n" + field("model", model);
    if (!language.empty()) body += field("language", language);
    if (!prompt.empty()) body += field("prompt", prompt);
    body += field("response_format", format) + "--" + boundary + "--\r\n";
    return body;
}

TEST(MultipartUpload, BuilderWritesEveryPartInOrderWithCrLf) {
    const auto wav = sampleWav();
    const auto config = configuration("whisper-large-v3-turbo", "ja", "句読点を付けて。", "json");
    const auto body = transcriptionUploadBody("B0UNDARY", wav, "whisper-1", config);
    EXPECT_EQ(asText(body), expectedBody("B0UNDARY", asText(wav), "whisper-1", "ja", "句読点を付けて。", "json"));
}

TEST(MultipartUpload, EmptyLanguageAndPromptAreLeftOutButEmptyFormatIsSent) {
    const auto wav = sampleWav(8);
    const auto body = asText(transcriptionUploadBody("b", wav, "", configuration("m", "", "", "")));
    EXPECT_EQ(body, expectedBody("b", asText(wav), "", "", "", ""));
    EXPECT_EQ(body.find("name=\"language\""), std::string::npos);
    EXPECT_EQ(body.find("name=\"prompt\""), std::string::npos);
    EXPECT_NE(body.find("name=\"response_format\"\r\n\r\n\r\n--b--\r\n"), std::string::npos);
}

TEST(MultipartUpload, FieldWritersMatchTheLayout) {
    std::vector<std::uint8_t> body;
    appendFormField(body, "xyz", "name", "va\"lue");
    appendFormEnd(body, "xyz");
    EXPECT_EQ(asText(body), "--xyz\r\nContent-Disposition: form-data; name=\"name\"\r\n\r\nva\"lue\r\n--xyz--\r\n");
}

TEST(MultipartUpload, BoundariesArePrefixPlusFreshUpperCaseUuid) {
    const std::regex shape("Velory-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");
    const auto first = makeMultipartBoundary("Velory-");
    EXPECT_TRUE(std::regex_match(first, shape)) << first;
    EXPECT_EQ(first.size(), 43u);
    EXPECT_NE(first, makeMultipartBoundary("Velory-"));
}

struct WireCase {
    const char* name;
    std::string boundaryPrefix;
    std::string expectedModel;
};

// Reads the boundary the client announced and checks the body it sent against the layout.
void expectWireBody(const RawHttpCapture::Request& request, const std::string& prefix, const std::string& audio,
                    const std::string& model, const WhisperConfiguration& config) {
    const std::string contentType = request.header("Content-Type");
    const std::string announced = "multipart/form-data; boundary=";
    ASSERT_EQ(contentType.rfind(announced, 0), 0u) << contentType;
    const std::string boundary = contentType.substr(announced.size());
    EXPECT_EQ(boundary.rfind(prefix, 0), 0u) << boundary;
    EXPECT_EQ(boundary.size(), prefix.size() + 36);
    EXPECT_EQ(request.body, expectedBody(boundary, audio, model, config.language, config.prompt, config.responseFormat));
}

TEST(MultipartUpload, WhisperClientSendsTheBodyWithBearerKeyAndModelOverride) {
    RawHttpCapture capture(RawHttpCapture::reply(200, R"({"text":"ok"})"));
    const auto wav = sampleWav(70000);
    const auto config = configuration("whisper-large-v3-turbo", "en", "Velory, PTT.", "json");
    WhisperAPIClient client(capture.url("/v1/audio/transcriptions"), "sk-test-0123456789abcdef", "whisper-1",
                            HttpSession::make());
    EXPECT_EQ(client.transcribe(wav, config, {}), "ok");

    const auto requests = capture.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].head.rfind("POST /v1/audio/transcriptions HTTP/1.1\r\n", 0), 0u);
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer sk-test-0123456789abcdef");
    expectWireBody(requests[0], "Velory-", asText(wav), "whisper-1", config);
}

TEST(MultipartUpload, ProxyProviderSendsTheConfigurationModelAndItsOwnKeyHeader) {
    RawHttpCapture capture(RawHttpCapture::reply(200, R"({"text":"ok"})"));
    const auto wav = sampleWav(3000);
    const auto config = configuration("whisper-large-v3-turbo", "", "", "json");
    ProxyTranscriptionProvider provider(capture.url("/v1/transcribe"), "service-key-42", HttpSession::make());
    EXPECT_EQ(provider.transcribe(wav, config, {}), "ok");

    const auto requests = capture.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("X-Velory-Service-Key"), "service-key-42");
    EXPECT_EQ(requests[0].header("Authorization"), "");
    expectWireBody(requests[0], "VeloryProxy-", asText(wav), "whisper-large-v3-turbo", config);
}

TEST(MultipartUpload, EmptyServiceKeyIsStillSentAsAnEmptyHeader) {
    RawHttpCapture capture(RawHttpCapture::reply(200, R"({"text":"ok"})"));
    ProxyTranscriptionProvider provider(capture.url("/v1/transcribe"), "", HttpSession::make());
    EXPECT_EQ(provider.transcribe(sampleWav(), configuration("m", "", "", "json"), {}), "ok");
    const auto requests = capture.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].head.find("\r\nX-Velory-Service-Key:"), std::string::npos) << requests[0].head;
}

TEST(MultipartUpload, EachAttemptGetsANewBoundary) {
    RawHttpCapture capture(RawHttpCapture::reply(503, "busy"));
    WhisperAPIClient client(capture.url("/t"), "k", std::nullopt, HttpSession::make());
    EXPECT_THROW(client.transcribe(sampleWav(), configuration("m", "", "", "json"), {}), std::exception);
    const auto requests = capture.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_NE(requests[0].header("Content-Type"), requests[1].header("Content-Type"));
}

}  // namespace
}  // namespace velory
