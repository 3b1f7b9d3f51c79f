// Artwork written out as PNG files for the media controls.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "foundation/Directories.h"
#include "foundation/Url.h"
#include "platform/image/UIImageDecoding.h"
#include "platform/mpris/ArtworkFile.h"
#include "tests/mpris/TestArtwork.h"

namespace platform::mpris {
namespace {

using testsupport::artworkOf;
using testsupport::pixelArtwork;
using testsupport::PixelTestImage;
namespace fs = std::filesystem;

class ArtworkFileTest : public ::testing::Test {
protected:
    // Removing the folder before and after each test keeps files of an earlier test or run from
    // counting.
    void SetUp() override { fs::remove_all(directory); }
    void TearDown() override { fs::remove_all(directory); }

    // Turns the file URL that show returns back into a filesystem path.
    static fs::path pathOf(const std::string& url) { return foundation::URL::parse(url)->path(); }

    // One folder per process: test programs running side by side share the temporary directory.
    const fs::path directory = foundation::temporaryDirectory() / ("artwork-test-" + std::to_string(::getpid()));
};

TEST_F(ArtworkFileTest, EachArtworkGetsAPngOfItsOwnAndTheOldOneGoes) {
    // Held by pointer so the test can destroy it and see its file removed.
    auto file = std::make_unique<ArtworkFile>(directory, "art");
    auto first = pixelArtwork(3, 2);
    auto url = file->show(first);
    ASSERT_TRUE(url);
    auto image = imageWithContentsOfFile(pathOf(*url));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), (CGSize{3, 2}));
    // Showing the same artwork again keeps its URL instead of writing a new file.
    EXPECT_EQ(file->show(first), url);  // the same artwork keeps its file

    auto second = file->show(pixelArtwork(4, 4));
    ASSERT_TRUE(second);
    EXPECT_NE(*second, *url);
    // A different artwork gets a new name and the old file is deleted.
    EXPECT_FALSE(fs::exists(pathOf(*url)));
    EXPECT_TRUE(fs::exists(pathOf(*second)));

    file.reset();
    // Destroying the ArtworkFile removes the file it last wrote.
    EXPECT_FALSE(fs::exists(pathOf(*second)));
}

// Artwork that an app names by a PNG file reaches the controls with its pixels.
TEST_F(ArtworkFileTest, ADecodedImageIsShownWithItsPixels) {
    ArtworkFile written(directory, "source");
    auto source = written.show(pixelArtwork(5, 3));
    ASSERT_TRUE(source);
    auto decoded = imageWithContentsOfFile(pathOf(*source));
    ASSERT_TRUE(decoded);
    // A second ArtworkFile with another name shows the decoded image, so the pixels must survive
    // decoding and writing again.
    ArtworkFile file(directory, "shown");
    auto url = file.show(artworkOf(decoded));
    ASSERT_TRUE(url);
    auto shown = std::dynamic_pointer_cast<PixelImage>(imageWithContentsOfFile(pathOf(*url)));
    ASSERT_TRUE(shown);
    auto pixels = shown->rgbaPixels();
    ASSERT_TRUE(pixels);
    EXPECT_EQ(pixels->width, 5u);
    EXPECT_EQ(pixels->height, 3u);
    // Four bytes per pixel: 5 * 3 * 4 = 60 bytes, each 0x80 as written.
    EXPECT_EQ(pixels->bytes, std::vector<uint8_t>(5 * 3 * 4, 0x80));
}

TEST_F(ArtworkFileTest, LargePicturesAreScaledDownKeepingTheirShape) {
    const struct {
        uint32_t width, height;
        CGSize written;
    } cases[] = {
        {kMaxArtworkSide, 3, {double(kMaxArtworkSide), 3}},              // at the limit: as it is
        {4096, 2048, {double(kMaxArtworkSide), kMaxArtworkSide / 2.0}},  // landscape
        {1000, 3000, {341, double(kMaxArtworkSide)}},                    // portrait
        {5000, 2, {double(kMaxArtworkSide), 1}},                         // a sliver keeps a pixel
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        // A new ArtworkFile for each case writes, and on destruction removes, a file of its own.
        ArtworkFile file(directory, "large");
        auto url = file.show(pixelArtwork(c.width, c.height));
        ASSERT_TRUE(url);
        auto image = std::dynamic_pointer_cast<PixelImage>(imageWithContentsOfFile(pathOf(*url)));
        ASSERT_TRUE(image);
        auto pixels = image->rgbaPixels();
        ASSERT_TRUE(pixels);
        EXPECT_EQ((CGSize{double(pixels->width), double(pixels->height)}), c.written);
        // The first byte shows that scaling kept the colour.
        EXPECT_EQ(pixels->bytes[0], 0x80);  // the colour kept
    }
}

TEST_F(ArtworkFileTest, NamesPlantedInTheFolderAreNotWrittenThrough) {
    // Another user who can write to the folder links the names the files
    // are about to get to a file of this user's.
    fs::create_directories(directory);
    const fs::path precious = directory / "precious";
    {
        std::ofstream out(precious);
        out << "keep me";
    }
    // Both the final name and the part-file name are links to the user's file, so writing through
    // either would overwrite it.
    for (const char* name : {"art-1.png", "art-1.png.part"}) fs::create_symlink(precious, directory / name);
    ArtworkFile file(directory, "art");
    auto url = file.show(pixelArtwork(2, 2));
    ASSERT_TRUE(url);
    EXPECT_TRUE(imageWithContentsOfFile(pathOf(*url)));
    std::ifstream in(precious);
    std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // show succeeded, yet the linked file keeps its content.
    EXPECT_EQ(kept, "keep me");
}

TEST_F(ArtworkFileTest, FilesOfProcessesThatAreGoneAreRemoved) {
    // The child exits at once and is waited for, so its id names a process that is gone; the
    // parent id names one still running.
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ASSERT_GT(child, 0);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    const std::string gone = std::to_string(child), running = std::to_string(::getppid());
    fs::create_directories(directory);
    const struct {
        std::string name;
        bool kept;
    } cases[] = {
        {"artwork-" + gone + "-3.png", false},   {"artwork-" + gone + "-4.png.a1B2c3", false},  // a partial file
        {"artwork-" + running + "-1.png", true}, {"artwork-" + std::to_string(::getpid()) + "-1.png", true},
        {"artwork-" + gone + ".png", true},  // not a name of ours
        {"cover-" + gone + "-1.png", true},
    };
    for (const auto& c : cases) std::ofstream(directory / c.name) << "x";
    removeLeftoverArtwork(directory, "artwork");
    for (const auto& c : cases) EXPECT_EQ(fs::exists(directory / c.name), c.kept) << c.name;
}

TEST_F(ArtworkFileTest, ArtworkWithoutUsablePixelsShowsNothing) {
    struct Case {
        const char* name;
        std::shared_ptr<MPMediaItemArtwork> artwork;
    };
    const Case cases[] = {
        {"no artwork", nullptr},
        {"an image with only a size", artworkOf(std::make_shared<UIImage>(CGSize{8, 8}))},
        {"no image from the handler", std::make_shared<MPMediaItemArtwork>(CGSize{8, 8}, nullptr)},
        {"fewer bytes than the size needs",
         artworkOf(std::make_shared<PixelTestImage>(RgbaPixels{8, 8, std::vector<uint8_t>(8 * 8 * 4 - 1)}))},
        {"an empty picture", artworkOf(std::make_shared<PixelTestImage>(RgbaPixels{0, 0, {}}))},
        {"a picture beyond the size limit",
         artworkOf(std::make_shared<PixelTestImage>(RgbaPixels{uint32_t(1) << 14, uint32_t(1) << 14, {}}))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ArtworkFile file(directory, "art");
        // Each case first shows a good picture, so the check can see that showing unusable artwork
        // also removes the earlier file.
        auto previous = file.show(pixelArtwork(2, 2));
        ASSERT_TRUE(previous);
        EXPECT_EQ(file.show(c.artwork), std::nullopt);
        EXPECT_FALSE(fs::exists(pathOf(*previous)));
    }
}

}  // namespace
}  // namespace platform::mpris
