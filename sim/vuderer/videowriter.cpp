#include "sim/vuderer/videowriter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vxsim {

namespace {
#if LIBAVFORMAT_VERSION_MAJOR >= 61
using IoBytes = const uint8_t*;
#else
using IoBytes = uint8_t*;
#endif
constexpr int kIoBufferSize = 1 << 16;
} // namespace

struct VideoWriter::Impl {
    AVFormatContext* fmt = nullptr;
    AVCodecContext* enc = nullptr;
    AVStream* stream = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* sws = nullptr;
    int srcW = 0, srcH = 0;
    bool bgr = false;
    bool created = false; // the file exists because this writer made it
    bool headerWritten = false;
    // The file is written through our own calls: a write that the disk
    // takes only in part fails (FFmpeg's own file writer would count it as
    // whole), and the file can be cut back to the last complete fragment.
    int fd = -1;
    bool ioFailed = false;
    int64_t headerEnd = 0; // bytes of the header alone
    int64_t lastGood = 0;  // bytes on the disk after the last complete fragment
    int64_t lastKeyMs = -1;
    bool finished = false;
    bool haveFirst = false;
    uint64_t firstMs = 0;
    int64_t lastPts = -1;
    uint64_t frames = 0;
    std::string path;
    std::string encoder;
    // Odd sizes: the frame padded to the even size, edge repeated.
    std::vector<uint8_t> padded;
    int paddedStride = 0;

    ~Impl()
    {
        if (sws) sws_freeContext(sws);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&enc);
        if (fmt) {
            closeIo();
            avformat_free_context(fmt);
        }
        if (fd >= 0)
            ::close(fd);
    }

    static int writePacket(void* opaque, IoBytes buf, int size)
    {
        Impl* d = static_cast<Impl*>(opaque);
        if (d->ioFailed)
            return AVERROR(EIO);
        int done = 0;
        while (done < size) {
            const ssize_t n = ::write(d->fd, buf + done, size_t(size - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                d->ioFailed = true;
                return n < 0 ? AVERROR(errno) : AVERROR(EIO);
            }
            done += int(n);
        }
        return size;
    }

    static int64_t seekIo(void* opaque, int64_t offset, int whence)
    {
        Impl* d = static_cast<Impl*>(opaque);
        if (whence == AVSEEK_SIZE) {
            struct stat st;
            return ::fstat(d->fd, &st) == 0 ? int64_t(st.st_size) : AVERROR(errno);
        }
        const off_t r = ::lseek(d->fd, off_t(offset), whence & ~AVSEEK_FORCE);
        return r < 0 ? AVERROR(errno) : int64_t(r);
    }

    bool openIo()
    {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0)
            return false;
        created = true;
        auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
        if (!buffer)
            return false;
        fmt->pb = avio_alloc_context(buffer, kIoBufferSize, 1, this, nullptr, &Impl::writePacket, &Impl::seekIo);
        if (!fmt->pb) {
            av_free(buffer);
            return false;
        }
        fmt->flags |= AVFMT_FLAG_CUSTOM_IO;
        return true;
    }

    void closeIo()
    {
        if (!fmt || !fmt->pb)
            return;
        avio_flush(fmt->pb);
        av_freep(&fmt->pb->buffer);
        avio_context_free(&fmt->pb);
    }

    // Flushes what the muxer gave; true when all of it is on the disk,
    // which then ends after a whole fragment.
    bool flushed()
    {
        avio_flush(fmt->pb);
        if (ioFailed || fmt->pb->error < 0)
            return false;
        struct stat st;
        if (::fstat(fd, &st) == 0)
            lastGood = int64_t(st.st_size);
        return true;
    }

    // Sends a frame (or null to flush) and writes every packet that comes out.
    bool encode(AVFrame* f)
    {
        if (avcodec_send_frame(enc, f) < 0)
            return false;
        for (;;) {
            const int r = avcodec_receive_packet(enc, packet);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
                break;
            if (r < 0)
                return false;
            if (packet->flags & AV_PKT_FLAG_KEY)
                lastKeyMs = packet->pts; // the encoder counts in ms
            av_packet_rescale_ts(packet, enc->time_base, stream->time_base);
            packet->stream_index = stream->index;
            if (av_interleaved_write_frame(fmt, packet) < 0)
                return false;
        }
        // Completed fragments go to the disk at once; a write that failed
        // there (a full disk) is a failed frame.
        return flushed();
    }
};

VideoWriter::VideoWriter() : d(new Impl) {}

VideoWriter::~VideoWriter()
{
    finish();
}

uint64_t VideoWriter::frames() const { return d->frames; }
int VideoWriter::width() const { return d->srcW; }
int VideoWriter::height() const { return d->srcH; }
const char* VideoWriter::encoderName() const { return d->encoder.c_str(); }

std::unique_ptr<VideoWriter> VideoWriter::open(int width, int height, int fps, int bitrate, const std::string& path,
                                               bool bgr)
{
    if (width <= 0 || height <= 0 || path.empty())
        return nullptr;
    fps = std::max(1, fps);
    // The encoder's chatter (settings, statistics) stays out of the
    // program's output unless someone asked for more.
    if (av_log_get_level() == AV_LOG_INFO)
        av_log_set_level(AV_LOG_WARNING);
    std::unique_ptr<VideoWriter> w(new VideoWriter);
    Impl& d = *w->d;
    d.srcW = width;
    d.srcH = height;
    d.bgr = bgr;
    d.path = path;
    if (avformat_alloc_output_context2(&d.fmt, nullptr, "mp4", path.c_str()) < 0 || !d.fmt)
        return nullptr;

    // H.264, preferably through x264; MPEG-4 Visual only when no H.264
    // encoder exists.
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec)
        codec = avcodec_find_encoder(AV_CODEC_ID_H264);
    if (!codec)
        codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    if (!codec)
        return nullptr;
    d.encoder = codec->name;
    const bool x264 = d.encoder == "libx264";
    d.enc = avcodec_alloc_context3(codec);
    if (!d.enc)
        return nullptr;
    // 4:2:0, which every common player shows, needs even sizes: an odd
    // width or height is encoded at the next even one, the last column or
    // row repeated.
    const int encW = (width + 1) & ~1, encH = (height + 1) & ~1;
    const AVPixelFormat pix = AV_PIX_FMT_YUV420P;
    if (encW != width || encH != height) {
        d.paddedStride = encW * 3;
        d.padded.resize(size_t(d.paddedStride) * size_t(encH));
    }
    d.enc->width = encW;
    d.enc->height = encH;
    d.enc->pix_fmt = pix;
    d.enc->time_base = AVRational{1, 1000};
    d.enc->framerate = AVRational{fps, 1};
    d.enc->gop_size = fps; // a key frame, and so a fragment, every second
    d.enc->max_b_frames = 0;
    d.enc->bit_rate = bitrate > 0 ? bitrate : 10000000;
    d.enc->thread_count = 2;
    if (d.fmt->oformat->flags & AVFMT_GLOBALHEADER)
        d.enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* opts = nullptr;
    if (x264) {
        av_dict_set(&opts, "preset", "superfast", 0);
        av_dict_set(&opts, "tune", "zerolatency", 0);
    }
    const int r = avcodec_open2(d.enc, codec, &opts);
    av_dict_free(&opts);
    if (r < 0)
        return nullptr;

    d.stream = avformat_new_stream(d.fmt, nullptr);
    if (!d.stream)
        return nullptr;
    d.stream->time_base = d.enc->time_base;
    d.stream->avg_frame_rate = d.enc->framerate;
    if (avcodec_parameters_from_context(d.stream->codecpar, d.enc) < 0)
        return nullptr;
    if (!d.openIo())
        return nullptr;
    AVDictionary* mux = nullptr;
    av_dict_set(&mux, "movflags", "frag_keyframe+empty_moov+default_base_moof", 0);
    const int hr = avformat_write_header(d.fmt, &mux);
    av_dict_free(&mux);
    if (hr < 0)
        return nullptr;
    d.headerWritten = true;
    // A header that did not reach the disk (a full one) starts nothing.
    if (!d.flushed())
        return nullptr;
    d.headerEnd = d.lastGood;

    d.frame = av_frame_alloc();
    d.packet = av_packet_alloc();
    if (!d.frame || !d.packet)
        return nullptr;
    d.frame->format = pix;
    d.frame->width = encW;
    d.frame->height = encH;
    if (av_frame_get_buffer(d.frame, 0) < 0)
        return nullptr;
    d.sws = sws_getContext(encW, encH, bgr ? AV_PIX_FMT_BGR24 : AV_PIX_FMT_RGB24, encW, encH, pix, SWS_BILINEAR,
                           nullptr, nullptr, nullptr);
    if (!d.sws)
        return nullptr;
    return w;
}

bool VideoWriter::write(const uint8_t* data, uint64_t ms)
{
    if (!data || d->finished || !d->headerWritten)
        return false;
    if (!d->haveFirst) {
        d->haveFirst = true;
        d->firstMs = ms;
    }
    int64_t pts = ms >= d->firstMs ? int64_t(ms - d->firstMs) : 0;
    if (pts <= d->lastPts)
        pts = d->lastPts + 1; // time stamps must grow
    d->lastPts = pts;
    if (av_frame_make_writable(d->frame) < 0)
        return false;
    const int srcStride = int((size_t(d->srcW) * 24 + 31) / 32 * 4);
    const uint8_t* src[1] = {data};
    int stride[1] = {srcStride};
    if (!d->padded.empty()) {
        const size_t rowBytes = size_t(d->srcW) * 3;
        uint8_t* out = d->padded.data();
        for (int y = 0; y < d->enc->height; ++y) {
            const uint8_t* in = data + size_t(std::min(y, d->srcH - 1)) * size_t(srcStride);
            uint8_t* row = out + size_t(y) * size_t(d->paddedStride);
            std::memcpy(row, in, rowBytes);
            if (d->enc->width > d->srcW)
                std::memcpy(row + rowBytes, in + rowBytes - 3, 3);
        }
        src[0] = out;
        stride[0] = d->paddedStride;
    }
    sws_scale(d->sws, src, stride, 0, d->enc->height, d->frame->data, d->frame->linesize);
    d->frame->pts = pts;
    // A key frame, and with it a fragment, at least once a second, also
    // when the camera runs slower than the rate the writer was opened with.
    d->frame->pict_type =
        d->lastKeyMs >= 0 && pts - d->lastKeyMs >= 1000 ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    if (!d->encode(d->frame))
        return false;
    ++d->frames;
    return true;
}

bool VideoWriter::finish()
{
    if (d->finished)
        return true;
    d->finished = true;
    bool ok = false;
    bool keep = false;
    if (d->headerWritten) {
        ok = d->encode(nullptr);
        // The fragmenting muxer answers with a positive count on success.
        ok = av_write_trailer(d->fmt) >= 0 && ok;
        ok = d->flushed() && ok;
        // A file without a single frame plays nothing.
        keep = d->frames > 0;
    }
    d->closeIo();
    if (d->fd >= 0) {
        if (d->ioFailed) {
            // What the disk took only in part is cut off: the file ends
            // after its last complete fragment, and without one it holds
            // no frame.
            ok = false;
            keep = keep && d->lastGood > d->headerEnd && ::ftruncate(d->fd, off_t(d->lastGood)) == 0;
        }
        ok = ::close(d->fd) == 0 && ok;
        d->fd = -1;
    }
    // A writer that never started, or kept no frame, leaves no file behind.
    if (d->created && !keep)
        std::remove(d->path.c_str());
    return ok;
}

} // namespace vxsim
