/*
 * Gives the flow tests their view of the real engine and their holds on its tasks. page() reads
 * the window's children by index (0 picture, 1 preparation page, 2 update page, 3 toast) into one
 * line, in the same format the static page builders produce, and compares the picture with the
 * five embedded step pictures. Tool runs are held through a ".go" file that every script first
 * waits on. Device listings are held by a semaphore, fed by an observer bound once in the driver
 * library. Link-wrapped runAndExpect and udi_create_list can throw once on demand. SetUp and
 * TearDown release both holds so each test starts and ends with them open.
 */
#include "FlowHost.h"

#include "resources/BinaryData.h"
#include "support/Children.h"
#include "support/MessageLoop.h"
#include "udi/internal.h"

#include <atomic>
#include <climits>
#include <cstring>
#include <stdexcept>

using testsupport::childAt;

namespace
{
    // The index of a picture in this array is the picture key that page() reports; pictureKey()
    // asks for keys 0 to 4 only.
    juce::Image stepPicture (int key)
    {
        const std::pair<const char*, int> pictures[] = {
            { BinaryData::kelvane_normal_png, BinaryData::kelvane_normal_pngSize },
            { BinaryData::kelvane_repair_png, BinaryData::kelvane_repair_pngSize },
            { BinaryData::kelvane_ok_png, BinaryData::kelvane_ok_pngSize },
            { BinaryData::kelvane_warning_png, BinaryData::kelvane_warning_pngSize },
            { BinaryData::kelvane_connect_png, BinaryData::kelvane_connect_pngSize },
        };
        // Decodes the embedded bytes on every call, which is why pictureKey() keeps the results in
        // a static array.
        return juce::ImageFileFormat::loadFrom (pictures[key].first, (size_t) pictures[key].second);
    }

    // Row by row over the raw pixels: quick enough to ask after every step.
    bool samePicture (const juce::Image& a, const juce::Image& b)
    {
        // These checks make both images the same size and format, so one row length serves both
        // BitmapData objects below.
        if (! a.isValid() || ! b.isValid() || a.getBounds() != b.getBounds() || a.getFormat() != b.getFormat())
            return false;

        const juce::Image::BitmapData first (a, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData second (b, juce::Image::BitmapData::readOnly);
        // Only the pixels of each row are compared, not any padding after them; for example, 64
        // pixels at a stride of 4 gives 256 bytes per row.
        const auto rowBytes = (size_t) (first.pixelStride * first.width);

        for (int y = 0; y < first.height; ++y)
            if (std::memcmp (first.getLinePointer (y), second.getLinePointer (y), rowBytes) != 0)
                return false;

        return true;
    }

    juce::File versionFile (const juce::File& exeFolder, const char* folderText)
    {
        // For example, "Images\\ESP32bin" gives <folder>/Images/ESP32bin/version.txt.
        return exeFolder.getChildFile (folderText).getChildFile ("version.txt");
    }

    // The hold on the driver library's device listings. It lasts as long as
    // the program, and so does the binding's observer that keeps it: a
    // listing that a failed test left waiting may still pass it after that
    // test's engine has gone.
    struct ListingHold
    {
        // Starts at zero with a maximum of LONG_MAX, so releases made before any listing waits are
        // kept; each count lets one waiting listing go on.
        HANDLE go = CreateSemaphoreW (nullptr, 0, LONG_MAX, nullptr);
        std::atomic<bool> holding { false };
        // Counts the listings that reached the hold, including one still waiting.
        std::atomic<int> held { 0 };
    };

    ListingHold& listingHold()
    {
        // A function static, so it outlives every test and every engine, as the observer bound to
        // it requires.
        static ListingHold hold;
        return hold;
    }

    // A listing binds this one function, once, right after it has taken its
    // operation's lock; nothing else binds it.
    void holdAListing (const char*, const char* function, const char*)
    {
        auto& hold = listingHold();

        // Other functions, and every call while not holding, pass straight through.
        if (! hold.holding || std::strcmp (function, "CM_Get_Device_IDA") != 0)
            return;

        // Counted before the wait, so listingsHeld() already includes a listing that is still
        // waiting.
        ++hold.held;
        // A minute at most: a test that never lets it go has failed by then.
        WaitForSingleObject (hold.go, 60000);
    }

    // One-shot flags: the wrappers below clear them with exchange when they throw.
    std::atomic<bool> throwAtToolRun { false };
    std::atomic<bool> throwAtListing { false };
    const char* const thrownText = "the task's work threw";

    void writeOrRemove (const juce::File& file, const std::optional<std::string>& content)
    {
        // Deleting first means that an absent content leaves no file and stale bytes never remain.
        file.deleteFile();

        if (content.has_value())
        {
            // The framework deletes a file that it is asked to fill with nothing.
            ASSERT_TRUE (file.getParentDirectory().createDirectory());
            // An empty content is written as an empty file through create(), not through
            // replaceWithData.
            ASSERT_TRUE (content->empty() ? file.create().wasOk() : file.replaceWithData (content->data(), content->size()));
        }
    }
}

void FlowTest::SetUp()
{
    ToolFolderTest::SetUp();
    // Each test starts with no version files and with tool runs free to go on.
    setMcuVersionFile (std::nullopt);
    setWirelessVersionFile (std::nullopt);
    letToolRunsGo();
}

void FlowTest::TearDown()
{
    // Nothing held may outlast the test. The engine waits 100 ms at most for
    // a task still running; the flows' tasks are over by now in every test
    // that ends well.
    letToolRunsGo();

    // The exchange releases only once, and 1000 counts free any listing still waiting, so the
    // engine's tasks can end before the component is destroyed.
    if (listingHold().holding.exchange (false))
        ReleaseSemaphore (listingHold().go, 1000, nullptr);

    // Destroyed only after both holds are released, so its tasks are not left waiting.
    component.reset();
    ToolFolderTest::TearDown();
}

void FlowTest::start (const MainComponent::StateFactory& makeFirstState)
{
    component = std::make_unique<MainComponent> (makeFirstState);
}

int FlowTest::pictureKey()
{
    const auto shown = childAt<juce::ImageComponent> (*component, 0).getImage();
    // Decoded once for the whole program and compared in key order; the first match wins.
    static const juce::Image pictures[] = { stepPicture (0), stepPicture (1), stepPicture (2), stepPicture (3),
                                            stepPicture (4) };

    for (int key = 0; key < 5; ++key)
        if (samePicture (shown, pictures[key]))
            return key;

    // -1 when the shown image matches none of the five, for example when no image is set.
    return -1;
}

std::string FlowTest::page()
{
    auto& preparation = childAt<juce::Component> (*component, 1);
    auto& update = childAt<juce::Component> (*component, 2);
    const auto picture = pictureKey();

    // The preparation page alone; its child 3 being visible marks the busy form.
    if (preparation.isVisible() && ! update.isVisible())
    {
        const auto title = childAt<juce::Label> (preparation, 0).getText();

        if (childAt<juce::Component> (preparation, 3).isVisible())
            return busyPage (picture, title);

        auto& button = childAt<juce::TextButton> (preparation, 2);
        return stepPage (picture, title, childAt<juce::Label> (preparation, 1).getText(),
                         button.getButtonText() + (button.isEnabled() ? "" : " (disabled)"));
    }

    // The update page counts as a page only with picture 0 beside it.
    if (update.isVisible() && ! preparation.isVisible() && picture == 0)
    {
        auto& button = childAt<juce::TextButton> (update, 5);
        const auto buttonText = button.getButtonText() + (button.isEnabled() ? "" : " (disabled)");

        // Child 0 being visible selects the device-info form, whose version text is label 1 of row
        // 1.
        if (childAt<juce::Component> (update, 0).isVisible())
        {
            auto& versionRow = childAt<juce::Component> (update, 1);
            return "device info | Version to install: " + childAt<juce::Label> (versionRow, 1).getText().toStdString()
                   + " | " + buttonText.toStdString();
        }

        // These formats must stay in step with deviceInfoPage and updatingPage, or waitForPage
        // never matches.
        return "updating | " + childAt<juce::Label> (update, 2).getText().toStdString() + " | "
               + childAt<juce::Label> (update, 3).getText().toStdString() + " | " + buttonText.toStdString();
    }

    return "no single page (update page with picture " + std::to_string (picture) + ")";
}

testing::AssertionResult FlowTest::waitForPage (const std::string& expected, int timeoutMs)
{
    if (testsupport::pumpUntilSeen ([&] { return page() == expected; }, timeoutMs))
        return testing::AssertionSuccess();

    // Reads the page again, so the failure shows what was on screen at the timeout.
    return testing::AssertionFailure() << "after " << timeoutMs << " ms the page is \"" << page() << "\"";
}

juce::String FlowTest::toastText()
{
    return childAt<juce::Label> (childAt<juce::Component> (*component, 3), 0).getText();
}

bool FlowTest::toastIsUp()
{
    // Down before the first show and again after the fade-out.
    return childAt<MessageToast> (*component, 3).isTimerRunning();
}

void FlowTest::click()
{
    auto& preparation = childAt<juce::Component> (*component, 1);
    // The same buttons that page() reads: child 2 of the preparation page, otherwise child 5 of
    // the update page.
    auto& button = preparation.isVisible() ? childAt<juce::TextButton> (preparation, 2)
                                           : childAt<juce::TextButton> (childAt<juce::Component> (*component, 2), 5);
    button.triggerClick();
}

void FlowTest::setMcuVersionFile (const std::optional<std::string>& content)
{
    writeOrRemove (versionFile (folder(), "Images"), content);
}

void FlowTest::setWirelessVersionFile (const std::optional<std::string>& content)
{
    writeOrRemove (versionFile (folder(), "Images\\ESP32bin"), content);
}

std::string FlowTest::stepPage (int picture, const juce::String& title, const juce::String& description,
                                const juce::String& button)
{
    return "step " + std::to_string (picture) + " | " + title.toStdString() + " | " + description.toStdString()
           + " | " + button.toStdString();
}

std::string FlowTest::busyPage (int picture, const juce::String& title)
{
    return "busy " + std::to_string (picture) + " | " + title.toStdString();
}

std::string FlowTest::deviceInfoPage (const juce::String& version, const juce::String& button)
{
    return "device info | Version to install: " + version.toStdString() + " | " + button.toStdString();
}

std::string FlowTest::updatingPage (const juce::String& title, const juce::String& message)
{
    // An updating page is expected to show its button disabled, reading "Updating".
    return "updating | " + title.toStdString() + " | " + message.toStdString() + " | Updating (disabled)";
}

void FlowTest::setToolScript (const juce::StringArray& lines)
{
    // Every script first waits on the go file, so a run is recorded and then waits for as long as
    // that file is absent.
    juce::StringArray held { "wait " + toolRunsGo.getFile().getFullPathName() };
    held.addArray (lines);
    ToolFolderTest::setToolScript (held);
}

void FlowTest::holdToolRuns()
{
    // Holding removes the file; this fails if the runs were already held.
    ASSERT_TRUE (toolRunsGo.getFile().deleteFile());
}

void FlowTest::letToolRunsGo()
{
    ASSERT_TRUE (toolRunsGo.getFile().create());
}

void FlowTest::holdDeviceListings()
{
    auto& hold = listingHold();

    // Whatever an earlier test let go and no listing took.
    while (WaitForSingleObject (hold.go, 0) == WAIT_OBJECT_0)
    {
    }

    hold.held = 0;
    hold.holding = true;

    // Set once, and while no listing runs: the library's binding is not to
    // be changed while an operation of it runs on another thread.
    static const bool observing = [] {
        system_function_observe (holdAListing);
        return true;
    }();
    (void) observing;
}

void FlowTest::letOneListingGo()
{
    // A release made before the listing arrives is kept, so it goes on without waiting.
    ReleaseSemaphore (listingHold().go, 1, nullptr);
}

int FlowTest::listingsHeld()
{
    return listingHold().held;
}

std::vector<juce::String> FlowTest::runs() const
{
    std::vector<juce::String> result;

    for (auto run : recordedRuns())
    {
        // Drops the tool's path: {path, "-l"} becomes "-l".
        run.remove (0);
        result.push_back (run.joinIntoString (" "));
    }

    return result;
}

void FlowTest::throwAtTheNextToolRun()
{
    throwAtToolRun = true;
}

void FlowTest::throwAtTheNextListing()
{
    throwAtListing = true;
}

std::string FlowTest::thrownTaskRecord()
{
    // The log is written in text mode: its lines end in CR LF.
    return "A task ended by an exception\r\n" + std::string (thrownText) + "\r\n====================\r\n\r\n";
}

// Through the link's symbol wrapping, callers of runAndExpect reach the __wrap_ definition here,
// and the __real_ name is the original function.
extern "C" bool toolRun (const juce::StringArray&, juce::StringRef, int) asm (
    "__real__Z12runAndExpectRKN4juce11StringArrayENS_9StringRefEi");
extern "C" bool toolRunThatMayThrow (const juce::StringArray&, juce::StringRef, int) asm (
    "__wrap__Z12runAndExpectRKN4juce11StringArrayENS_9StringRefEi");
extern "C" udi_result deviceListing (udi_device_node**, const udi_list_options*) asm ("__real_udi_create_list");
extern "C" udi_result deviceListingThatMayThrow (udi_device_node**, const udi_list_options*) asm (
    "__wrap_udi_create_list");

extern "C" bool toolRunThatMayThrow (const juce::StringArray& args, juce::StringRef expected, int retries)
{
    // The exchange clears the flag, so only one call throws and later calls run the real tool.
    if (throwAtToolRun.exchange (false))
        throw std::runtime_error (thrownText);

    return toolRun (args, expected, retries);
}

extern "C" udi_result deviceListingThatMayThrow (udi_device_node** head, const udi_list_options* options)
{
    // As with tool runs, only the next listing throws; this check comes before the real listing,
    // so it also comes before any hold inside it.
    if (throwAtListing.exchange (false))
        throw std::runtime_error (thrownText);

    return deviceListing (head, options);
}
