// Where written bytes go: a payload, a product data section or a whole product streams into a
// sink, which is a file being written or, for tests and small records, a string.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace packer {

// Where bytes go.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual void write(const void* data, size_t size) = 0;
};

// A sink that can also fill in bytes it took earlier as zeros, for values known only once what
// follows them has gone out (a record's length, the headers of an image).
class PatchableSink : public ByteSink {
 public:
  virtual uint64_t position() const = 0;  // bytes taken so far
  virtual void write_at(uint64_t offset, const void* data, size_t size) = 0;
};

// Keeps the bytes in a string.
class MemorySink : public PatchableSink {
 public:
  explicit MemorySink(std::string& out) : out_(out) {}
  void write(const void* data, size_t size) override {
    out_.append(static_cast<const char*>(data), size);
  }
  uint64_t position() const override { return out_.size(); }
  void write_at(uint64_t offset, const void* data, size_t size) override {
    out_.replace(offset, size, static_cast<const char*>(data), size);
  }

 private:
  std::string& out_;
};

}  // namespace packer
