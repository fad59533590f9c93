// A payload file made the product's attached payload, for the host benchmarks.
#pragma once

#include <cstdint>

struct LoadedPayload {
  const unsigned char* bytes = nullptr;  // the whole file: magic, frame, zero fill, trailer
  uint64_t size = 0;
  uint64_t stream_size = 0;  // the entry stream's length, as the frame declares it
  uint64_t window_size = 0;  // the window the frame declares
};

// Maps the file read-only, touches every page (as a launcher's image is, once it has run), and
// hands it out for open_payload_reader. Ends the program with a message when the
// file is no payload with a declared content size.
const LoadedPayload& load_payload(const char* path);
