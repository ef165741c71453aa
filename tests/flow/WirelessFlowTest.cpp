// The wireless-module flow's states in the real engine. Nothing in the
// program leads into this flow, so each test starts the engine in one of
// its states.
#include "FlowHost.h"

#include "flow/PrepareUpdateCoreState.h"
#include "flow/StartUpdateCoreState.h"
#include "flow/UpdateCoreState.h"
#include "flow/WaitUpdateCoreState.h"
#include "support/MessageLoop.h"

namespace
{
    const juce::String instruction = "1. Plug in the power cord and turn on your Kelvane\n\n"
                                     "2. Connect the provided USB cable from the USB-C data port of the Kelvane "
                                     "to your PC/Mac";
    const juce::String mcuInstruction = "Hold down the pair button while plugging in the power cable to put the "
                                        "Kelvane into firmware update mode, which is indicated by a solid white "
                                        "light.";
    const juce::String failed = "Please try again. If the error persists, please contact our support team from "
                                "the help center below.";
    const juce::String updatingMessage = "Please do not disconnect the USB cable, or turn off Kelvane or PC/Mac "
                                         "during the update process";

    // esptool's answers: the chip found, the flashing done, or neither.
    const juce::StringArray chipAndFlashing { "out Chip is ESP32-S3 (QFN56) (revision v0.2)\\n",
                                              "out Hash of data verified.\\n\\nLeaving...\\n" };
    const juce::StringArray chipOnly { "out Chip is ESP32-S3 (QFN56) (revision v0.2)\\n" };
    const juce::StringArray otherChip { "out Chip is ESP32-C3 (QFN32) (revision v0.4)\\n" };

    // The tool runs, one command line each, whole: esptool's path and every
    // argument as the tool got it.
    using Runs = std::vector<juce::StringArray>;

    // Each call builds a factory that holds copies of `args`, so every `start` gets a new state of
    // `StateType`, made for the engine that calls it and given the same arguments.
    template <typename StateType, typename... Args>
    MainComponent::StateFactory first (Args... args)
    {
        return [=] (MainComponent* owner) { return std::make_unique<StateType> (owner, args...); };
    }
}

class WirelessFlow : public FlowTest
{
};

// Holding the tool's runs before each click keeps that step's task unfinished. The busy page or
// updating page then stays up long enough for `waitForPage` to see it. Without the hold, the flow
// could pass that page before the check.
TEST_F (WirelessFlow, TheRoadEndsOnTheMcuFlowsInstructionPage)
{
    setToolScript (chipAndFlashing);
    setWirelessVersionFile ("2.1.0");
    setMcuVersionFile ("1.0.4"); // not this flow's
    start (first<StartUpdateCoreState>());
    ASSERT_EQ (page(), stepPage (4, "Update Your Kelvane", instruction, "Next"));

    holdToolRuns();
    click();
    ASSERT_TRUE (waitForPage (busyPage (4, "Checking the Wireless Module ...")));
    letToolRunsGo();
    ASSERT_TRUE (waitForPage (deviceInfoPage ("2.1.0", "Update Wireless Module")));
    // The runs are compared as a whole list, so an extra detection, a retry or a changed argument
    // all fail the test.
    EXPECT_EQ (recordedRuns(), (Runs { wirelessDetectionLine() }));

    holdToolRuns();
    click();
    ASSERT_TRUE (waitForPage (updatingPage ("Updating the Wireless Module ...", updatingMessage)));
    letToolRunsGo();
    ASSERT_TRUE (waitForPage (stepPage (1, "Update MCU", mcuInstruction, "Next")));
    EXPECT_EQ (recordedRuns(), (Runs { wirelessDetectionLine(), wirelessFlashingLine() }));
    // An empty toast means that neither step reported a failure on the way to the MCU flow's page.
    EXPECT_EQ (toastText(), "");
}

// One way for detection to fail. `script` is what the fake tool answers, `versionFile` is the
// wireless version file or none, and `runs` is how many detection runs the flow makes before it
// gives up.
struct DetectionCase
{
    const char* name;
    juce::StringArray script;
    std::optional<std::string> versionFile;
    int runs;
};

class WirelessDetection : public FlowTest, public testing::WithParamInterface<DetectionCase>
{
};

// Detection is the only task these cases reach. After the failure page, Retry goes back to this
// flow's instruction page, not straight into a new detection.
TEST_P (WirelessDetection, WithoutAVersionRetryShowsThisFlowsInstructionPage)
{
    setToolScript (GetParam().script);
    setWirelessVersionFile (GetParam().versionFile);
    setMcuVersionFile ("1.0.4");
    start (first<PrepareUpdateCoreState>());

    ASSERT_TRUE (waitForPage (stepPage (3, "Update Failed", failed, "Retry")));
    EXPECT_EQ (toastText(), "Cannot detect the device!") << "the same text as the MCU flow's";
    // `Runs (n, line)` builds `n` copies of the same command line: 2 for the other chip and 1 for
    // the missing version file.
    EXPECT_EQ (recordedRuns(), Runs ((size_t) GetParam().runs, wirelessDetectionLine()));

    click();
    ASSERT_TRUE (waitForPage (stepPage (4, "Update Your Kelvane", instruction, "Next")));
}

// The case's `name` becomes the test's suffix, so a failure shows which way detection went wrong.
INSTANTIATE_TEST_SUITE_P (
    WirelessFlow, WirelessDetection,
    testing::Values (DetectionCase { "AnotherChipAlthoughTheVersionFileIsThere", otherChip, "2.1.0", 2 },
                     DetectionCase { "TheModuleWithoutItsVersionFile", chipOnly, std::nullopt, 1 }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

// The engine starts on the version page, so no detection runs. With `chipOnly`, the flashing
// output lacks the verification text, and the flow runs the flashing twice before it fails.
TEST_F (WirelessFlow, AFailedFlashingRetriesFromTheVersionPage)
{
    setToolScript (chipOnly);
    start (first<WaitUpdateCoreState> (std::string ("2.1.0")));
    ASSERT_EQ (page(), deviceInfoPage ("2.1.0", "Update Wireless Module"));

    holdToolRuns();
    click();
    ASSERT_TRUE (waitForPage (updatingPage ("Updating the Wireless Module ...", updatingMessage)));
    letToolRunsGo();
    ASSERT_TRUE (waitForPage (stepPage (3, "Update Failed", failed, "Retry")));
    EXPECT_EQ (toastText(), "Failed to update wireless module!");
    EXPECT_EQ (recordedRuns(), (Runs { wirelessFlashingLine(), wirelessFlashingLine() }));

    click();
    ASSERT_TRUE (waitForPage (deviceInfoPage ("2.1.0", "Update Wireless Module"), 2000));

    // Changing the script before the click makes only the third flashing succeed. The recorded
    // runs then show that Retry went back to flashing without detecting again.
    setToolScript (chipAndFlashing);
    click();
    ASSERT_TRUE (waitForPage (stepPage (1, "Update MCU", mcuInstruction, "Next")));
    const auto flashing = wirelessFlashingLine();
    EXPECT_EQ (recordedRuns(), (Runs { flashing, flashing, flashing })) << "no new detection";
}

// A version file that exists but is empty still counts as detected: its row is shown empty, and
// the button leads on to flashing.
TEST_F (WirelessFlow, AnEmptyVersionFileShowsAnEmptyRowAndTheFlashingStillStarts)
{
    setToolScript (chipAndFlashing);
    setWirelessVersionFile ("");
    start (first<PrepareUpdateCoreState>());

    ASSERT_TRUE (waitForPage (deviceInfoPage ("", "Update Wireless Module")));
    click();
    ASSERT_TRUE (waitForPage (stepPage (1, "Update MCU", mcuInstruction, "Next")));
    EXPECT_EQ (recordedRuns(), (Runs { wirelessDetectionLine(), wirelessFlashingLine() }));
}

// A task whose work throws fails its step as a task that reports failure
// does: the step's toast and failure page, whose Retry leads where it
// always does. The exception is in the log.
TEST_F (WirelessFlow, ATaskThatThrowsFailsItsStep)
{
    // One task that throws: the factory for the state that starts it, the toast expected on
    // failure, and the page that Retry must lead to.
    struct Row
    {
        const char* name;
        MainComponent::StateFactory make;
        juce::String toast;
        std::string afterRetry;
    };

    // The pages after Retry match the ones the non-throwing tests expect: the instruction page
    // after detection, and the version page after flashing.
    const Row rows[] = {
        { "detection", first<PrepareUpdateCoreState>(), "Cannot detect the device!",
          stepPage (4, "Update Your Kelvane", instruction, "Next") },
        { "flashing", first<UpdateCoreState> (std::string ("2.1.0")), "Failed to update wireless module!",
          deviceInfoPage ("2.1.0", "Update Wireless Module") },
    };

    setToolScript (chipAndFlashing);
    setWirelessVersionFile ("2.1.0");

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        // The log is deleted for each row, so the record found below comes from this row's throw
        // and not from the one before.
        ASSERT_TRUE (logFile().deleteFile());
        // Only the next tool run throws. The run that Retry's page may start later behaves as the
        // script says.
        throwAtTheNextToolRun();
        start (row.make);

        ASSERT_TRUE (waitForPage (stepPage (3, "Update Failed", failed, "Retry")));
        EXPECT_EQ (toastText(), row.toast);
        EXPECT_NE (logBytes().find (thrownTaskRecord()), std::string::npos) << logBytes();

        click();
        ASSERT_TRUE (waitForPage (row.afterRetry));
    }
}

// The first loop checks only states that wait for a click. Task results posted to them must leave
// the page unchanged.
TEST_F (WirelessFlow, EventsAStateDoesNotWaitForChangeNothing)
{
    struct Row
    {
        const char* name;
        MainComponent::StateFactory make;
        std::string page;
    };

    const Row rows[] = {
        { "start", first<StartUpdateCoreState>(), stepPage (4, "Update Your Kelvane", instruction, "Next") },
        { "version", first<WaitUpdateCoreState> (std::string ("2.1.0")),
          deviceInfoPage ("2.1.0", "Update Wireless Module") },
    };

    setToolScript (chipAndFlashing);

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        start (row.make);

        engine().postEvent (std::make_unique<TaskFinished> (true));
        engine().postEvent (std::make_unique<PrepFinished> (std::string ("9.9")));
        engine().postEvent (std::make_unique<PrepFinished> (std::nullopt));
        // There is no page change to wait for, so the loop pumps for a fixed time and then
        // compares the page.
        testsupport::pumpFor (200);
        EXPECT_EQ (page(), row.page);
    }

    // A click while the module is flashed is dropped: one flashing.
    start (first<UpdateCoreState> (std::string ("2.1.0")));
    // The click and a stray preparation result arrive while the flashing task runs. After the flow
    // reaches the MCU page, the extra pump gives a second flashing time to show up if the click
    // had started one.
    engine().postEvent (std::make_unique<ButtonClicked>());
    engine().postEvent (std::make_unique<PrepFinished> (std::string ("9.9")));
    ASSERT_TRUE (waitForPage (stepPage (1, "Update MCU", mcuInstruction, "Next")));
    testsupport::pumpFor (500);
    EXPECT_EQ (recordedRuns(), (Runs { wirelessFlashingLine() }));
}
