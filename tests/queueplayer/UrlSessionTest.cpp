// The URL session over a loop-back server and local files, and image
// decoding.
#include <gtest/gtest.h>
#include <stb_image_write.h>
#include <zlib.h>

#include "foundation/Dispatch.h"
#include "platform/image/UIImageDecoding.h"
#include "platform/net/URLSession.h"
#include "tests/queueplayer/TestSupport.h"

namespace platform {
namespace {

using queueplayer::testsupport::LoopbackServer;
using queueplayer::testsupport::pngData;
using queueplayer::testsupport::ScratchDir;

// Appends one PNG chunk: a four-byte big-endian length that counts only the body, then the type
// and body, then a CRC-32 taken over the type and body but not the length. For the empty IEND body
// the length is 0 and the CRC covers just the four type letters.
void appendChunk(foundation::Data& png, const char* type, const foundation::Data& body) {
    const uint32_t length = uint32_t(body.size());
    // Shifts 24, 16, 8 and 0 put the most significant byte first.
    for (int shift = 24; shift >= 0; shift -= 8) png.push_back(uint8_t(length >> shift));
    foundation::Data typed(type, type + 4);
    typed.insert(typed.end(), body.begin(), body.end());
    png.insert(png.end(), typed.begin(), typed.end());
    // Type and body are joined into one buffer first so that a single crc32 call, seeded with 0,
    // covers both.
    const uint32_t crc = uint32_t(crc32(0, typed.data(), uInt(typed.size())));
    for (int shift = 24; shift >= 0; shift -= 8) png.push_back(uint8_t(crc >> shift));
}

// A PNG of all-zero rows (filter none, pixel value 0) whose compressed pixel
// data goes on for `trailing` zero bytes beyond what the rows need.
foundation::Data zeroPng(uint32_t width, uint32_t height, uint8_t depth, uint8_t colorType, bool interlaced,
                         size_t trailing) {
    // Samples per pixel by colour type: 2 gives 3, 4 gives 2, 6 gives 4, and every other type
    // gives 1.
    const uint64_t channels = colorType == 2 ? 3 : colorType == 4 ? 2 : colorType == 6 ? 4 : 1;
    // Bits per row rounded up to whole bytes, plus one filter byte per row. For 9 pixels of 1-bit
    // grey this is (9 + 7) / 8 + 1 = 3.
    auto rowBytes = [&](uint64_t w) { return (w * channels * depth + 7) / 8 + 1; };
    uint64_t raw = 0;
    if (!interlaced) {
        raw = rowBytes(width) * height;
    } else {
        // Each entry is x start, y start, x step and y step for one of the seven interlace passes.
        const int passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                  {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
        for (const auto& p : passes) {
            // Pixels in a pass row: ceil((width - start) / step), or 0 when the picture does not
            // reach the start. For width 7 and the pass {4, 0, 8, 8} this is (7 - 4 + 7) / 8 = 1.
            const uint64_t w = width > uint32_t(p[0]) ? (width - p[0] + p[2] - 1) / p[2] : 0;
            const uint64_t h = height > uint32_t(p[1]) ? (height - p[1] + p[3] - 1) / p[3] : 0;
            // A pass with no pixels has no rows and so no filter bytes; it adds nothing.
            if (w && h) raw += rowBytes(w) * h;
        }
    }
    // The surplus beyond what the rows need is what the decoder is expected to notice.
    raw += trailing;

    // A 64 KiB output buffer and 1 MiB of zeros are reused for every deflate call, so a 64 MiB
    // stream is never held uncompressed.
    foundation::Data compressed(1 << 16);
    std::vector<uint8_t> zeros(1 << 20, 0);
    z_stream z{};
    deflateInit(&z, 9);
    foundation::Data idat;
    // Input goes in pieces of at most 1 MiB; only the last piece is deflated with Z_FINISH.
    for (uint64_t left = raw;;) {
        const size_t now = size_t(std::min<uint64_t>(left, zeros.size()));
        left -= now;
        z.next_in = zeros.data();
        z.avail_in = uInt(now);
        int result = Z_OK;
        // Keeps calling deflate while it fills the whole buffer, and on the last piece until it
        // reports Z_STREAM_END, so no compressed output is left inside zlib.
        do {
            z.next_out = compressed.data();
            z.avail_out = uInt(compressed.size());
            result = deflate(&z, left == 0 ? Z_FINISH : Z_NO_FLUSH);
            // Only the bytes deflate actually wrote are kept: the buffer size minus avail_out.
            idat.insert(idat.end(), compressed.data(), compressed.data() + compressed.size() - z.avail_out);
        } while (z.avail_out == 0 || (left == 0 && result != Z_STREAM_END));
        if (left == 0) break;
    }
    deflateEnd(&z);

    foundation::Data png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    foundation::Data header;
    // Width then height, each four bytes with the most significant byte first.
    for (uint32_t v : {width, height}) {
        for (int shift = 24; shift >= 0; shift -= 8) header.push_back(uint8_t(v >> shift));
    }
    // Bit depth, colour type, compression 0, filter 0, then the interlace flag.
    header.insert(header.end(), {depth, colorType, 0, 0, uint8_t(interlaced ? 1 : 0)});
    appendChunk(png, "IHDR", header);
    appendChunk(png, "IDAT", idat);
    appendChunk(png, "IEND", {});
    return png;
}

// A grey progressive JPEG, all mid-grey: a DC scan, then `acScans` copies
// of one AC scan that ends every block at once (Huffman tables of one code
// each: DC difference 0, end-of-band runs of 32767 blocks).
foundation::Data greyProgressiveJpeg(uint16_t width, uint16_t height, int acScans) {
    foundation::Data jpeg = {0xFF, 0xD8};
    auto segment = [&](uint8_t marker, const foundation::Data& body) {
        // The two-byte big-endian length counts its own two bytes as well as the body.
        jpeg.insert(jpeg.end(), {0xFF, marker, uint8_t((body.size() + 2) >> 8), uint8_t(body.size() + 2)});
        jpeg.insert(jpeg.end(), body.begin(), body.end());
    };
    // Entropy-coded bits, with 0xFF bytes stuffed and the last byte padded
    // with ones.
    struct Bits {
        foundation::Data bytes;
        int value = 0, count = 0;
        // Writes the low n bits of `bits`, most significant first. Each full byte is appended, and
        // a 0xFF byte is followed by a 0 so the decoder does not take it for a marker.
        void put(uint32_t bits, int n) {
            for (int i = n - 1; i >= 0; --i) {
                value = value << 1 | int(bits >> i & 1);
                if (++count == 8) {
                    bytes.push_back(uint8_t(value));
                    if (value == 0xFF) bytes.push_back(0);
                    value = count = 0;
                }
            }
        }
        foundation::Data done() {
            // Pads a partial byte with ones. With 3 bits pending this is put(31, 5). Nothing is
            // reset, so each Bits is finished only once.
            if (count) put((1u << (8 - count)) - 1, 8 - count);
            return bytes;
        }
    };
    // One table byte of 0 followed by 64 entries of 1.
    foundation::Data table(65, 1);
    table[0] = 0;
    segment(0xDB, table);
    // Precision 8, height, width, then one component with id 1, sampling 0x11 and table 0.
    segment(0xC2, {8, uint8_t(height >> 8), uint8_t(height), uint8_t(width >> 8), uint8_t(width), 1, 1, 0x11, 0});
    // A table-class/id byte, sixteen code-length counts of which only the first is 1, then the
    // single symbol.
    foundation::Data dc = {0x00, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00};
    segment(0xC4, dc);
    // The same one-code layout, with the class byte and the symbol changed for the AC table.
    foundation::Data ac = dc;
    ac[0] = 0x10;
    ac[17] = 0xE0;
    segment(0xC4, ac);
    // One 8 x 8 block per tile, rounded up. At 40 x 24 this is 5 * 3 = 15 blocks.
    const int blocks = ((width + 7) / 8) * ((height + 7) / 8);
    Bits dcBits;
    // One 0 bit per block. Fifteen blocks give 15 bits, which done() pads to two bytes.
    for (int i = 0; i < blocks; ++i) dcBits.put(0, 1);
    // One component, id 1, tables 0, spectral range 0 to 0, approximation 0.
    segment(0xDA, {1, 1, 0x00, 0, 0, 0x00});
    auto data = dcBits.done();
    jpeg.insert(jpeg.end(), data.begin(), data.end());
    Bits acBits;
    // Each put writes 15 bits: the one-bit code 0 and then fourteen ones. One put covers up to
    // 32767 blocks, so the 15 blocks at 40 x 24 need a single put.
    for (int left = blocks; left > 0; left -= 32767) acBits.put((1u << 14) - 1, 15);
    data = acBits.done();
    for (int i = 0; i < acScans; ++i) {
        // Spectral range 1 to 63. The same entropy bytes are repeated after every copy of this
        // header.
        segment(0xDA, {1, 1, 0x00, 1, 63, 0x00});
        jpeg.insert(jpeg.end(), data.begin(), data.end());
    }
    jpeg.insert(jpeg.end(), {0xFF, 0xD9});
    return jpeg;
}

// Everything one completion handler received. `calls` lets tests check that it ran exactly once,
// and `onDelegateQueue` is sampled inside the call.
struct Completion {
    int calls = 0;
    bool onDelegateQueue = false;
    std::optional<foundation::Data> data;
    std::optional<URLResponse> response;
    std::optional<NSError> error;
};

class UrlSession : public ::testing::Test {
protected:
    // Runs a task for url to its completion (draining the queues waits for
    // the transfer).
    std::shared_ptr<Completion> fetch(const std::string& url) {
        // The local keeps the task alive until the drain has waited for its transfer.
        auto task = start(url);
        foundation::drainAllQueues();
        return completions.back();
    }

    // Adds the Completion before resuming, so `completions.back()` is the one for this task. It
    // uses whichever session the fixture holds at the time of the call.
    URLSessionDataTaskPtr start(const std::string& url) {
        auto parsed = foundation::URL::parse(url);
        // EXPECT rather than ASSERT, because gtest's ASSERT macros work only in functions that
        // return void.
        EXPECT_TRUE(parsed) << url;
        auto completion = std::make_shared<Completion>();
        completions.push_back(completion);
        auto task = session->dataTaskWithURL(
            *parsed, [completion, queue = session->delegateQueue()](auto data, auto response, auto error) {
                ++completion->calls;
                completion->onDelegateQueue = queue->isCurrent();
                completion->data = std::move(data);
                completion->response = std::move(response);
                completion->error = std::move(error);
            });
        task->resume();
        return task;
    }

    LoopbackServer server;
    ScratchDir dir;
    // Each test gets a fresh session; some tests replace it with one made with timeout arguments.
    std::shared_ptr<URLSession> session = URLSession::create("test.session");
    std::vector<std::shared_ptr<Completion>> completions;
};

TEST_F(UrlSession, DeliversBodyAndResponseOnTheCallbackQueueOnce) {
    server.serve("/a.png", pngData(3, 2), "image/png; charset=binary");
    auto done = fetch(server.url("/a.png"));
    EXPECT_EQ(done->calls, 1);
    EXPECT_TRUE(done->onDelegateQueue);
    // The streamed message is evaluated only on failure, which is when error is set.
    ASSERT_FALSE(done->error) << done->error->localizedDescription;
    ASSERT_TRUE(done->data && done->response);
    EXPECT_EQ(*done->data, pngData(3, 2));
    EXPECT_EQ(done->response->statusCode, 200);
    // The parameter after the semicolon in the served content type is dropped.
    EXPECT_EQ(done->response->mimeType, "image/png");
}

TEST_F(UrlSession, HttpErrorStatusIsAResponseNotAnError) {
    // Nothing is served at this path, so the server answers 404.
    auto done = fetch(server.url("/missing"));
    EXPECT_FALSE(done->error);
    ASSERT_TRUE(done->response);
    EXPECT_EQ(done->response->statusCode, 404);
}

TEST_F(UrlSession, FollowsHttpRedirectsButNeverIntoLocalFiles) {
    auto secret = dir.write("secret.png", pngData(1, 1));
    server.serve("/b.png", pngData(2, 2));
    server.redirect("/to-http", server.url("/b.png"));
    // The target file exists, so the refusal cannot come from a missing file.
    server.redirect("/to-file", "file://" + secret.string());

    auto followed = fetch(server.url("/to-http"));
    ASSERT_TRUE(followed->data);
    EXPECT_EQ(*followed->data, pngData(2, 2));
    // The response carries the final URL after the redirect, not the one requested.
    EXPECT_EQ(followed->response->url.absoluteString(), server.url("/b.png"));

    auto refused = fetch(server.url("/to-file"));
    EXPECT_FALSE(refused->data);
    ASSERT_TRUE(refused->error);
    EXPECT_EQ(refused->error->domain, NSURLErrorDomain);
}

TEST_F(UrlSession, ReadsFileUrlsAndMapsFailures) {
    auto file = dir.write("c.png", pngData(4, 4));
    auto read = fetch("file://" + file.string());
    ASSERT_TRUE(read->data);
    EXPECT_EQ(*read->data, pngData(4, 4));

    struct Case {
        std::string url;
        int64_t code;
    };
    const Case cases[] = {
        {"file://" + (dir.path() / "absent.png").string(), NSURLErrorFileDoesNotExist},
        {"file://" + dir.path().string(), NSURLErrorFileIsDirectory},
        {"file:///dev/zero", NSURLErrorNoPermissionsToReadFile},  // would never end
        {"http://127.0.0.1:1/x.png", NSURLErrorCannotConnectToHost},
        {"ftp://127.0.0.1/x.png", NSURLErrorUnsupportedURL},
    };
    for (const auto& c : cases) {
        auto done = fetch(c.url);
        ASSERT_TRUE(done->error) << c.url;
        EXPECT_EQ(done->error->code, c.code) << c.url;
        EXPECT_FALSE(done->data) << c.url;
    }
}

TEST_F(UrlSession, ABodyBeyondTheMaximumEndsTheTask) {
    // The body never ends, so only the session's size limit can finish the task.
    server.serveEndless("/stream");
    auto done = fetch(server.url("/stream"));
    EXPECT_EQ(done->calls, 1);
    ASSERT_TRUE(done->error);
    EXPECT_EQ(done->error->code, NSURLErrorDataLengthExceedsMaximum);
    EXPECT_FALSE(done->data);
}

TEST_F(UrlSession, CancelCompletesOnceWithCancelledAndDropsTheTransfer) {
    server.serve("/slow.png", pngData(2, 2));
    server.hold("/slow.png");
    auto task = start(server.url("/slow.png"));
    server.waitForRequest("/slow.png");
    task->cancel();
    // A second cancel must not produce a second completion.
    task->cancel();
    foundation::drainAllQueues();  // also waits for the aborted transfer
    // The server is released only after the drain, so the held request cannot complete the task
    // normally.
    server.release();
    auto done = completions.back();
    EXPECT_EQ(done->calls, 1);
    ASSERT_TRUE(done->error);
    EXPECT_EQ(done->error->code, NSURLErrorCancelled);
    EXPECT_FALSE(done->data);
    EXPECT_EQ(task->state(), URLSessionDataTask::State::Completed);
}

TEST_F(UrlSession, AServerThatStallsTimesOutAfterTheRequestInterval) {
    // The second argument 1 is the limit that ends this stalled transfer after about a second.
    session = URLSession::create("test.stalling", 1);
    server.serve("/stalled.png", pngData(2, 2));
    server.hold("/stalled.png");
    auto task = start(server.url("/stalled.png"));
    foundation::drainAllQueues();  // waits for the transfer: about a second
    server.release();
    auto done = completions.back();
    EXPECT_EQ(done->calls, 1);
    ASSERT_TRUE(done->error);
    EXPECT_EQ(done->error->code, NSURLErrorTimedOut) << done->error->localizedDescription;
    EXPECT_FALSE(done->data);
}

TEST_F(UrlSession, AServerThatTricklesTimesOut) {
    // Each server sends a ten-second body a little at a time: slower than a
    // kilobyte a second (ended by the low-speed limit after the request
    // interval), or steadily faster (ended by the resource interval).
    struct Case {
        const char* name;
        size_t bytesPerPause;
    };
    // Made once with 1 and 2, which the test's comment names the request and resource intervals.
    session = URLSession::create("test.trickling", 1, 2);
    for (const auto& c : {Case{"640 bytes a second", 64}, Case{"40 KiB a second", 4096}}) {
        SCOPED_TRACE(c.name);
        LoopbackServer::Delivery trickle;
        trickle.trickleBytes = c.bytesPerPause;
        // Each body is bytesPerPause * 100 bytes: 6400 bytes in ten seconds is 640 a second, and
        // 409600 bytes in ten seconds is 40960 a second.
        server.serve("/trickle.png", std::string(c.bytesPerPause * 100, 'x'), trickle, "image/png");
        auto done = fetch(server.url("/trickle.png"));
        EXPECT_EQ(done->calls, 1);
        ASSERT_TRUE(done->error);
        EXPECT_EQ(done->error->code, NSURLErrorTimedOut) << done->error->localizedDescription;
        EXPECT_FALSE(done->data);
    }
}

TEST_F(UrlSession, AtExitEveryTaskEndsCancelled) {
    // A held transfer (a server that keeps the exit waiting) and a task
    // started afterwards: the exit's drain ends at once, not with the server.
    server.serve("/held.png", pngData(2, 2));
    server.hold("/held.png");
    start(server.url("/held.png"));
    server.waitForRequest("/held.png");
    // The held transfer is already running; this must end it without waiting for the server.
    URLSession::cancelAllTasksForExit();
    // A task started after the exit call must also end cancelled.
    start(server.url("/held.png"));
    foundation::drainAllQueues();
    server.release();
    ASSERT_EQ(completions.size(), 2u);
    for (const auto& done : completions) {
        EXPECT_EQ(done->calls, 1);
        ASSERT_TRUE(done->error);
        EXPECT_EQ(done->error->code, NSURLErrorCancelled);
    }
    // One request means the second task never reached the server.
    EXPECT_EQ(server.requestCount("/held.png"), 1);
}

TEST_F(UrlSession, ResumeStartsOnceAndCancelBeforeResumeNeverTransfers) {
    server.serve("/d.png", pngData(1, 1));
    auto task = start(server.url("/d.png"));
    // A second resume must not send another request.
    task->resume();
    foundation::drainAllQueues();
    EXPECT_EQ(server.requestCount("/d.png"), 1);

    auto parsed = *foundation::URL::parse(server.url("/e.png"));
    int calls = 0;
    std::optional<NSError> error;
    auto unstarted = session->dataTaskWithURL(parsed, [&](auto, auto, auto e) {
        ++calls;
        error = e;
    });
    // Cancelling before resume must still complete once, with NSURLErrorCancelled.
    unstarted->cancel();
    unstarted->resume();
    foundation::drainAllQueues();
    EXPECT_EQ(calls, 1);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, NSURLErrorCancelled);
    EXPECT_EQ(server.requestCount("/e.png"), 0);
}

TEST(ImageDecoding, DecodesImagesAndRefusesEverythingElse) {
    auto image = imageWithData(pngData(5, 3));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), (CGSize{5, 3}));

    auto truncated = pngData(5, 3);
    truncated.resize(truncated.size() / 2);
    // Empty data, HTML text and the first half of a real PNG.
    const foundation::Data notImages[] = {{}, {'<', 'h', 't', 'm', 'l', '>'}, truncated};
    for (const auto& data : notImages) EXPECT_FALSE(imageWithData(data)) << data.size() << " bytes";

    ScratchDir dir;
    auto file = dir.write("f.png", pngData(2, 7));
    ASSERT_TRUE(imageWithContentsOfFile(file));
    EXPECT_EQ(imageWithContentsOfFile(file)->size(), (CGSize{2, 7}));
    // A missing file and a directory are both refused.
    EXPECT_FALSE(imageWithContentsOfFile(dir.path() / "absent.png"));
    EXPECT_FALSE(imageWithContentsOfFile(dir.path()));
}

TEST(ImageDecoding, OnlyTheFormatsOfArtworkAreDecoded) {
    // stb_image decodes more formats than these, with decoders that have had
    // memory-safety faults; TGA, HDR and PNM pictures decoded as artwork.
    auto encoded = [](auto write) {
        foundation::Data data;
        const uint8_t pixels[2 * 2 * 3] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9};
        write(
            [](void* out, void* bytes, int size) {
                auto* d = static_cast<foundation::Data*>(out);
                d->insert(d->end(), static_cast<uint8_t*>(bytes), static_cast<uint8_t*>(bytes) + size);
            },
            &data, pixels);
        return data;
    };
    const float hdrPixels[2 * 2 * 3] = {};
    // A 1 x 1 GIF with a two-colour table.
    const foundation::Data gif = {'G',  'I', 'F', '8', '9',  'a',  1, 0, 1, 0,    0x80, 0, 0,    0xff, 0xff,
                                  0xff, 0,   0,   0,   0x21, 0xf9, 4, 1, 0, 0,    0,    0, 0x2c, 0,    0,
                                  0,    0,   1,   0,   1,    0,    0, 2, 2, 0x44, 1,    0, 0x3b};
    struct Case {
        const char* name;
        foundation::Data data;
        bool decodes;
    };
    const Case cases[] = {
        {"BMP", encoded([](auto f, void* c, const uint8_t* p) { stbi_write_bmp_to_func(f, c, 2, 2, 3, p); }), true},
        {"GIF", gif, true},
        {"TGA", encoded([](auto f, void* c, const uint8_t* p) { stbi_write_tga_to_func(f, c, 2, 2, 3, p); }), false},
        {"HDR", encoded([&](auto f, void* c, const uint8_t*) { stbi_write_hdr_to_func(f, c, 2, 2, 3, hdrPixels); }),
         false},
        {"PNM", {'P', '6', '\n', '1', ' ', '1', '\n', '2', '5', '5', '\n', 1, 2, 3}, false},
    };
    ScratchDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bool(imageWithData(c.data)), c.decodes);
        // Every case overwrites the same file, "i", and must give the same answer from a file as
        // from memory.
        EXPECT_EQ(bool(imageWithContentsOfFile(dir.write("i", c.data))), c.decodes);
    }
}

TEST(ImageDecoding, PngPixelDataLongerThanItsSizeNeedsIsRefused) {
    // A megabyte of such data claiming one pixel inflated to a gigabyte, all
    // of it allocated, before the pixel was handed back.
    struct Case {
        const char* name;
        uint32_t width, height;
        uint8_t depth, colorType;
        bool interlaced;
        size_t trailing;
        bool decodes;
    };
    // The interlaced cases exercise the pass arithmetic in zeroPng. 1000 surplus bytes are still
    // accepted, while 64 MiB of surplus is refused.
    const Case cases[] = {
        {"one RGBA pixel", 1, 1, 8, 6, false, 0, true},
        {"16-bit RGB, interlaced", 7, 5, 16, 2, true, 0, true},
        {"1-bit grey, interlaced", 9, 3, 1, 0, true, 0, true},
        {"grey and alpha with a little trailing data", 4, 4, 8, 4, false, 1000, true},
        {"one pixel whose data inflates to 64 MiB", 1, 1, 8, 6, false, size_t(64) << 20, false},
        {"64 x 64 whose data inflates to 64 MiB", 64, 64, 8, 2, true, size_t(64) << 20, false},
    };
    ScratchDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto png = zeroPng(c.width, c.height, c.depth, c.colorType, c.interlaced, c.trailing);
        auto image = imageWithData(png);
        EXPECT_EQ(bool(image), c.decodes);
        if (image) {
            EXPECT_EQ(image->size(), (CGSize{double(c.width), double(c.height)}));
        }
        EXPECT_EQ(bool(imageWithContentsOfFile(dir.write("p.png", png))), c.decodes);
    }
}

TEST(ImageDecoding, JpegsWithThousandsOfScansAreRefused) {
    // Each scan is decoded over the whole picture: at 8192 x 8192 pixels a
    // repeated scan of about a hundred bytes took over a millisecond, so a
    // file at the session's body limit kept the callback queue for minutes.
    struct Case {
        int acScans;
        bool decodes;
    };
    ScratchDir dir;
    // 999 scans must decode and 5000 must be refused, so the limit lies between the two.
    for (const auto& c : {Case{1, true}, Case{999, true}, Case{5000, false}}) {
        SCOPED_TRACE(c.acScans);
        // At 40 x 24 there are 15 blocks, so each AC scan carries a single run of entropy data.
        const auto jpeg = greyProgressiveJpeg(40, 24, c.acScans);
        auto image = imageWithData(jpeg);
        EXPECT_EQ(bool(image), c.decodes);
        if (image) {
            EXPECT_EQ(image->size(), (CGSize{40, 24}));
        }
        EXPECT_EQ(bool(imageWithContentsOfFile(dir.write("s.jpg", jpeg))), c.decodes);
    }
    // stb_image skips fill bytes before the start marker; the scans were
    // not counted behind one.
    auto filled = greyProgressiveJpeg(40, 24, 5000);
    // A single fill byte before the start marker.
    filled.insert(filled.begin(), 0xFF);
    EXPECT_FALSE(imageWithData(filled));
    EXPECT_FALSE(imageWithContentsOfFile(dir.write("f.jpg", filled)));

    // An encoder's baseline file, with its stuffed bytes, still decodes.
    std::vector<uint8_t> pixels(33 * 17 * 3);
    // The values wrap modulo 256.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 37);
    foundation::Data encoded;
    stbi_write_jpg_to_func(
        [](void* out, void* bytes, int size) {
            auto* data = static_cast<foundation::Data*>(out);
            data->insert(data->end(), static_cast<uint8_t*>(bytes), static_cast<uint8_t*>(bytes) + size);
        },
        &encoded, 33, 17, 3, pixels.data(), 90);
    auto image = imageWithData(encoded);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), (CGSize{33, 17}));
}

}  // namespace
}  // namespace platform
