// The multipart/form-data body of every transcription upload (the Whisper API clients and
// the proxy service write the same layout with different boundary prefixes). Lines end in
// CR LF; names and values are written as they are, without quoting or escaping, and no
// part carries a Content-Type or Content-Length of its own except the file's type.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velory {

struct WhisperConfiguration;

// prefix + a new random UUID in its upper-case 36-character form.
std::string makeMultipartBoundary(std::string_view prefix);

// "--boundary", the field's Content-Disposition line, an empty line, the value; each + CR LF.
void appendFormField(std::vector<std::uint8_t>& body, std::string_view boundary, std::string_view name,
                     std::string_view value);
// "--boundary--" + CR LF.
void appendFormEnd(std::vector<std::uint8_t>& body, std::string_view boundary);

// The whole upload: the WAV as file "recording.wav" of type audio/wav, then "model"
// (always), "language" and "prompt" (only when not empty), "response_format" (always),
// then the closing line. `model` is passed apart because a client may override it.
std::vector<std::uint8_t> transcriptionUploadBody(std::string_view boundary, std::span<const std::uint8_t> audio,
                                                  std::string_view model, const WhisperConfiguration& configuration);

}  // namespace velory
