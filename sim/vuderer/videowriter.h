#pragma once
// H.264 video in a fragmented MP4 file, through FFmpeg's libraries. The file
// is written fragment by fragment, each starting at a key frame about once a
// second, so a recording cut short (crash, power loss, a writer never
// closed) still plays up to its last complete fragment. A write the disk
// refuses (a full one) cuts the file back to that fragment.

#include <cstdint>
#include <memory>
#include <string>

namespace vxsim {

class VideoWriter
{
public:
    // Null when the file cannot be created or no encoder opens. A frame rate
    // below 1 is taken as 1. Frames have rows padded to 4 bytes; bgr says
    // their byte order is blue, green, red instead of red, green, blue.
    static std::unique_ptr<VideoWriter> open(int width, int height, int fps, int bitrate, const std::string& path,
                                             bool bgr);
    ~VideoWriter(); // finishes the file
    // Frames written so far.
    uint64_t frames() const;
    VideoWriter(const VideoWriter&) = delete;
    VideoWriter& operator=(const VideoWriter&) = delete;

    // Appends a frame shown at ms milliseconds; time stamps are counted from
    // the first frame written. False when encoding or writing fails.
    bool write(const uint8_t* frame, uint64_t ms);
    // Flushes the encoder and writes the end of the file; a file to which
    // no frame was written is removed.
    bool finish();

    int width() const;
    int height() const;
    // Name of the encoder in use (for the probe).
    const char* encoderName() const;

private:
    VideoWriter();
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace vxsim
