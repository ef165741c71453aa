// The engine of MainComponent, driven with states made for the test that
// write what happens to them into one journal.
#include "app/MainComponent.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace
{
    using Journal = std::vector<std::string>;

    // A state whose answers the test gives as a function of the event.
    class ScriptedState : public State
    {
    public:
        using Answer = std::function<std::unique_ptr<State> (ScriptedState&, const Event&)>;
        using OnEnter = std::function<void (MainComponent&)>;

        // The journal is held by reference, so it must outlive every state built on it, clones
        // included; an empty answer makes handle() refuse every event, and an empty onEnter does
        // nothing.
        ScriptedState (MainComponent* ownerComponent, Journal& journalToWrite, std::string stateName,
                       Answer answerToGive = {}, OnEnter onEnterToRun = {})
            : State (ownerComponent), journal (journalToWrite), name (std::move (stateName)),
              answer (std::move (answerToGive)), onEnter (std::move (onEnterToRun))
        {
        }

        // Journaling its own destruction lets a test check that a replaced state is destroyed
        // after its exit and before the next state's enter.
        ~ScriptedState() override { journal.push_back ("destroy " + name); }

        // A clone shares the journal reference, name, answer and hook, so it writes into the same
        // journal under the same name.
        std::unique_ptr<State> clone() override { return std::make_unique<ScriptedState> (*this); }

        // The hook runs after the enter is journaled, and anything it posts joins the back of the
        // event queue, behind events already waiting.
        void enter() const override
        {
            journal.push_back ("enter " + name);

            if (onEnter)
                onEnter (*owner);
        }

        void exit() override { journal.push_back ("exit " + name); }

        std::unique_ptr<State> handle (const Event& event) override
        {
            journal.push_back ("handle " + name + " " + kindOf (event));
            // The handle is journaled before the answer is asked, so an entry appears even for an
            // event the state refuses.
            return answer ? answer (*this, event) : nullptr;
        }

        // Hands the free helpers below the component pointer of the State base, so the states they
        // build share the same engine.
        MainComponent& ownerComponent() const { return *owner; }

        // ButtonClicked and its subclasses give "click", TaskFinished gives its flag, and anything
        // else, PrepFinished among them, gives "other".
        static std::string kindOf (const Event& event)
        {
            if (dynamic_cast<const ButtonClicked*> (&event) != nullptr) return "click";
            if (auto* finished = dynamic_cast<const TaskFinished*> (&event))
                return finished->success ? "finished(true)" : "finished(false)";
            return "other";
        }

        Journal& journal;
        std::string name;
        Answer answer;
        OnEnter onEnter;
    };

    // A click that writes its own end into the journal.
    struct JournaledClick : ButtonClicked
    {
        explicit JournaledClick (Journal& journalToWrite) : journal (journalToWrite) {}
        // The engine drops an event at the end of its turn in the drain loop, or with the queue
        // when nothing handled it; this record shows which came first.
        ~JournaledClick() override { journal.push_back ("destroy event"); }
        Journal& journal;
    };

    // Accepts clicks only, and moves on to the state `next` builds.
    ScriptedState::Answer onClick (std::function<std::unique_ptr<State> (ScriptedState&)> next)
    {
        // Anything but a ButtonClicked gets null, which keeps the state; a JournaledClick counts
        // as a click.
        return [next] (ScriptedState& self, const Event& event) -> std::unique_ptr<State> {
            if (dynamic_cast<const ButtonClicked*> (&event) == nullptr)
                return nullptr;
            return next (self);
        };
    }

    // The new state shares from's component and journal; with the defaults it refuses every event
    // and does nothing on enter.
    std::unique_ptr<State> plainState (ScriptedState& from, std::string name,
                                       ScriptedState::Answer answer = {}, ScriptedState::OnEnter onEnter = {})
    {
        return std::make_unique<ScriptedState> (&from.ownerComponent(), from.journal, std::move (name),
                                                std::move (answer), std::move (onEnter));
    }

    // Entries from index first on, with first clamped to the size so an index past the end gives
    // an empty journal; since(journal, 1) drops the constructor's "enter A".
    Journal since (const Journal& journal, size_t first)
    {
        return { journal.begin() + (std::ptrdiff_t) std::min (first, journal.size()), journal.end() };
    }
}

TEST (EngineSwitching, ExitRunsBeforeDestroyEnterAfterAndTheEventIsDestroyedLast)
{
    Journal journal;
    MainComponent engine ([&] (MainComponent* owner) {
        return std::make_unique<ScriptedState> (owner, journal, "A",
                                                onClick ([] (ScriptedState& a) { return plainState (a, "B"); }));
    });

    // The constructor enters the first state and sets the 375 by 667 size before any event is
    // handled.
    ASSERT_EQ (journal, (Journal { "enter A" }));
    EXPECT_EQ (engine.getWidth(), 375);
    EXPECT_EQ (engine.getHeight(), 667);

    engine.postEvent (std::make_unique<JournaledClick> (journal));
    // pumpUntil runs the message loop, where handleAsyncUpdate drains the queue; 6 is "enter A"
    // plus the five entries expected after it.
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return journal.size() >= 6; }));

    // The click outlives the whole switch: it is destroyed only after B's enter, as it lives to
    // the end of its turn in the drain loop.
    EXPECT_EQ (since (journal, 1),
               (Journal { "handle A click", "exit A", "destroy A", "enter B", "destroy event" }));
}

TEST (EngineSwitching, AnEmptyAnswerKeepsTheStateAndDropsTheEvent)
{
    Journal journal;
    MainComponent engine ([&] (MainComponent* owner) {
        return std::make_unique<ScriptedState> (owner, journal, "A",
                                                onClick ([] (ScriptedState& a) { return plainState (a, "B"); }));
    });

    // Neither a TaskFinished nor a PrepFinished gets an answer from onClick, so A stays through
    // both and only the third event switches it.
    engine.postEvent (std::make_unique<TaskFinished> (true));
    engine.postEvent (std::make_unique<PrepFinished> (std::string ("1.0")));
    engine.postEvent (std::make_unique<ButtonClicked>());
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return ! journal.empty() && journal.back() == "enter B"; }));

    // The dropped events never reach B, and A was neither left nor entered again.
    EXPECT_EQ (since (journal, 1), (Journal { "handle A finished(true)", "handle A other", "handle A click",
                                              "exit A", "destroy A", "enter B" }));
}

TEST (EngineSwitching, TwoQueuedClicksGoToSuccessiveStates)
{
    Journal journal;
    MainComponent engine ([&] (MainComponent* owner) {
        return std::make_unique<ScriptedState> (owner, journal, "A", onClick ([] (ScriptedState& a) {
            return plainState (a, "B", onClick ([] (ScriptedState& b) { return plainState (b, "C"); }));
        }));
    });

    // Both clicks are queued before the loop runs; the drain hands the first to A and the second
    // to B, which A's answer has just entered.
    engine.postEvent (std::make_unique<ButtonClicked>());
    engine.postEvent (std::make_unique<ButtonClicked>());
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return ! journal.empty() && journal.back() == "enter C"; }));

    EXPECT_EQ (since (journal, 1), (Journal { "handle A click", "exit A", "destroy A", "enter B",
                                              "handle B click", "exit B", "destroy B", "enter C" }));
}

TEST (EngineSwitching, ASecondClickTheNextStateRefusesIsDropped)
{
    Journal journal;
    MainComponent engine ([&] (MainComponent* owner) {
        return std::make_unique<ScriptedState> (owner, journal, "A",
                                                onClick ([] (ScriptedState& a) { return plainState (a, "B"); }));
    });

    // A's answer builds B with no answer, so B refuses the second click.
    engine.postEvent (std::make_unique<ButtonClicked>());
    engine.postEvent (std::make_unique<ButtonClicked>());
    // Six entries are "enter A" and the five expected after it; pumpFor then gives any further
    // entry time to appear, and the check admits none.
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return journal.size() >= 6; }));
    testsupport::pumpFor (50);

    EXPECT_EQ (since (journal, 1),
               (Journal { "handle A click", "exit A", "destroy A", "enter B", "handle B click" }));
}

TEST (EngineSwitching, AnEventPostedDuringHandlingComesAfterTheNewStatesEnter)
{
    Journal journal;
    MainComponent engine ([&] (MainComponent* owner) {
        return std::make_unique<ScriptedState> (
            owner, journal, "A", onClick ([] (ScriptedState& a) {
                return plainState (a, "B", {}, [] (MainComponent& component) {
                    component.postEvent (std::make_unique<TaskFinished> (false));
                });
            }));
    });

    // B's enter posts TaskFinished(false) while the drain is still running; it lands behind the
    // TaskFinished(true) queued here, and the same loop hands both to B in that order.
    engine.postEvent (std::make_unique<ButtonClicked>());
    engine.postEvent (std::make_unique<TaskFinished> (true));
    // Seven entries: the first enter plus the six expected.
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return journal.size() >= 7; }));

    // Queued before B was entered, the first result comes first.
    EXPECT_EQ (since (journal, 1), (Journal { "handle A click", "exit A", "destroy A", "enter B",
                                              "handle B finished(true)", "handle B finished(false)" }));
}

TEST (EngineSwitching, DestructionLeavesTheCurrentStateOnce)
{
    Journal journal;
    {
        MainComponent engine ([&] (MainComponent* owner) {
            return std::make_unique<ScriptedState> (owner, journal, "A");
        });
        // No message loop runs, so the click is never handled; the destructor exits A, then the
        // members go in reverse order, the event queue before currentState, as the two records
        // show.
        engine.postEvent (std::make_unique<JournaledClick> (journal)); // never handled
    }

    EXPECT_EQ (journal, (Journal { "enter A", "exit A", "destroy event", "destroy A" }));
}

TEST (EngineWorker, TasksRunInOrderOnTheWorkerAndTheirEventsReachTheMessageThread)
{
    Journal journal;
    std::atomic<bool> handledOnMessageThread { false };
    MainComponent engine ([&] (MainComponent* owner) {
        return std::make_unique<ScriptedState> (
            owner, journal, "A", [&] (ScriptedState&, const Event& event) -> std::unique_ptr<State> {
                if (dynamic_cast<const TaskFinished*> (&event) != nullptr)
                    handledOnMessageThread = juce::MessageManager::existsAndIsCurrentThread();
                return nullptr;
            });
    });

    std::mutex taskJournalMutex;
    std::vector<int> ran;
    // Starts true, so the check below passes only if the first task ran and wrote false from the
    // worker.
    std::atomic<bool> onMessageThread { true };
    auto* component = &engine;
    // The tasks write on the worker while the test reads on the message thread, so both go through
    // the one mutex.
    const auto note = [&] (int task) {
        const std::lock_guard<std::mutex> lock (taskJournalMutex);
        ran.push_back (task);
    };
    const auto ranSoFar = [&] {
        const std::lock_guard<std::mutex> lock (taskJournalMutex);
        return ran.size();
    };

    // The second task is pushed while the first runs: no further push needed.
    engine.pushTask ([&] {
        onMessageThread = juce::MessageManager::existsAndIsCurrentThread();
        // The 200 ms sleep keeps the worker inside the first task while the second is pushed 50 ms
        // later, during the drain.
        std::this_thread::sleep_for (std::chrono::milliseconds (200));
        note (1);
    });
    std::this_thread::sleep_for (std::chrono::milliseconds (50));
    engine.pushTask ([&] { note (2); });

    // The third comes once the drain has found the queue empty and the
    // worker has gone back to its wait: only its own wake-up can run it.
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return ranSoFar() == 2; }));
    // The 100 ms let the worker finish its drain and reach wait(-1), so task 3 can only run
    // through the notify() of its own push.
    std::this_thread::sleep_for (std::chrono::milliseconds (100));
    // Its TaskFinished(true), journaled by A's answer, is how the test learns that task 3 ran.
    engine.pushTask ([&, component] {
        note (3);
        component->postEvent (std::make_unique<TaskFinished> (true));
    });

    // Two entries: "enter A" and the handle of task 3's event.
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return journal.size() >= 2; }))
        << "the task pushed to a waiting worker never ran";
    EXPECT_EQ (ran, (std::vector<int> { 1, 2, 3 }));
    EXPECT_FALSE (onMessageThread);
    EXPECT_TRUE (handledOnMessageThread);
    EXPECT_EQ (journal.back(), "handle A finished(true)");
}

namespace
{
    // The log file that this test reads back; it is deleted first, so only this run's records are
    // compared.
    juce::File logFile()
    {
        return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
            .getChildFile ("Ornvale")
            .getChildFile ("kelvane_updater.log");
    }

    std::string logBytes()
    {
        juce::MemoryBlock bytes;
        logFile().loadFileAsData (bytes);
        return bytes.toString().toStdString();
    }

    struct ThrowingTask
    {
        // Used only as the name of the test instance.
        const char* name;
        std::function<void()> task;
        const char* logged; // the text of its record in the log
    };

    class EngineThrowingTask : public testing::TestWithParam<ThrowingTask>
    {
    };
}

// A task that throws posts, in place of its own event, the failure event
// that its state gave with it, so that its step fails as any failed step
// does; one queued without a failure event posts nothing. Either way its
// exception goes into the log file as a record of its own, and the worker
// serves the tasks that come after it.
TEST_P (EngineThrowingTask, PostsItsFailureEventIsLoggedAndTheNextTaskStillRuns)
{
    // JUCE's deleteFile() also returns true when no file exists, so a first run passes this line.
    ASSERT_TRUE (logFile().deleteFile());
    Journal journal;
    MainComponent engine ([&] (MainComponent* owner) {
        return std::make_unique<ScriptedState> (owner, journal, "A");
    });
    auto* component = &engine;

    // The first throw has no failure event and posts nothing; the second posts
    // TaskFinished(false); the third task posts TaskFinished(true), so the journal holds two
    // handles, in that order.
    engine.pushTask (GetParam().task);
    engine.pushTask (GetParam().task, [] { return std::make_unique<TaskFinished> (false); });
    engine.pushTask ([component] { component->postEvent (std::make_unique<TaskFinished> (true)); });

    ASSERT_TRUE (testsupport::pumpUntil ([&] { return journal.size() >= 3; }))
        << "the worker ran no task after the ones that threw";
    // The extra 50 ms would let a stray event from the first task show up as a fourth entry.
    testsupport::pumpFor (50);

    EXPECT_EQ (journal, (Journal { "enter A", "handle A finished(false)", "handle A finished(true)" }));
    // The log file is written in text mode: its lines end in CR LF.
    const auto record = "A task ended by an exception\r\n" + std::string (GetParam().logged)
                        + "\r\n====================\r\n\r\n";
    // Each throwing task writes one record, with a failure event or without one, so the file holds
    // the same record twice.
    EXPECT_EQ (logBytes(), record + record);
}

INSTANTIATE_TEST_SUITE_P (
    EngineTaskThatThrows, EngineThrowingTask,
    testing::Values (
        // What std::thread throws when no thread can be started.
        ThrowingTask { "ThreadStartFailure",
                       [] {
                           // The expected text below is what() of this system_error: the given
                           // text, ": " and the message of the error code.
                           throw std::system_error (std::make_error_code (std::errc::resource_unavailable_try_again),
                                                    "reader thread");
                       },
                       "reader thread: Resource temporarily unavailable" },
        ThrowingTask { "NotAnException", [] { throw 42; }, "(an exception of an unknown kind)" }),
    [] (const testing::TestParamInfo<ThrowingTask>& p) { return std::string (p.param.name); });

namespace
{
    // Destroyed when its thread ends on its own; a killed thread never runs
    // its thread-local destructors.
    struct ThreadEndWitness
    {
        // Null until the task arms it, so a witness that was never armed changes nothing when its
        // thread ends.
        std::atomic<bool>* ended = nullptr;
        ~ThreadEndWitness()
        {
            if (ended != nullptr)
                *ended = true;
        }
    };
}

TEST (EngineStop, AnIdleWorkerEndsOnItsOwnWithoutBeingKilled)
{
    Journal journal;
    auto engine = std::make_unique<MainComponent> ([&] (MainComponent* owner) {
        return std::make_unique<ScriptedState> (owner, journal, "A");
    });

    int killsSeen = 0;
    engine->onWorkerKilled = [&killsSeen] { ++killsSeen; };

    std::atomic<bool> taskRan { false };
    std::atomic<bool> threadEnded { false };
    engine->pushTask ([&] {
        // One witness per thread, armed on the worker; it is destroyed only when that thread ends
        // on its own.
        thread_local ThreadEndWitness witness;
        witness.ended = &threadEnded;
        taskRan = true;
    });
    while (! taskRan)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    // The 20 ms let the worker finish the task and return to its wait.
    std::this_thread::sleep_for (std::chrono::milliseconds (20)); // back in its wait

    // Timing alone cannot tell a prompt stop from the 100 ms kill on a busy
    // machine; whether the thread's own exit ran can.
    const auto start = std::chrono::steady_clock::now();
    // Destruction runs exit and then stopThread(100); an idle worker wakes, leaves run() and is
    // never killed, so onWorkerKilled stays uncalled.
    engine = nullptr;
    EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::milliseconds (1000));
    EXPECT_EQ (killsSeen, 0);

    // The thread's exit may still be finishing once the wait is over.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (2);
    // Polls for up to 2 s, a bound set only so that a thread that never ends fails the test
    // instead of hanging it.
    while (! threadEnded && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    EXPECT_TRUE (threadEnded);
}

TEST (EngineStop, ALongTaskIsKilledAndItsEventNeverPosted)
{
    Journal journal;
    std::atomic<bool> taskEnded { false };
    auto engine = std::make_unique<MainComponent> ([&] (MainComponent* owner) {
        return std::make_unique<ScriptedState> (owner, journal, "A");
    });

    // The owner hears of the kill once, after it, while the engine goes.
    int killsSeen = 0;
    engine->onWorkerKilled = [&killsSeen, &journal] {
        ++killsSeen;
        // The destructor exits the state before stopping the worker, so "exit A" is the last entry
        // when the kill is reported, and "destroy A" follows it.
        EXPECT_EQ (journal.back(), "exit A");
    };

    std::atomic<bool> taskStarted { false };
    auto* component = engine.get();
    engine->pushTask ([&, component] {
        taskStarted = true;
        // 2048 ms is far past stopThread's 100 ms, so the worker is still asleep in here when it
        // is killed.
        juce::Thread::sleep (2048);
        taskEnded = true;
        component->postEvent (std::make_unique<TaskFinished> (true));
    });
    while (! taskStarted)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));

    const auto start = std::chrono::steady_clock::now();
    engine = nullptr;
    const auto took = std::chrono::steady_clock::now() - start;

    // At least 90 ms: stopThread waits out close to its 100 ms before it kills.
    EXPECT_GE (took, std::chrono::milliseconds (90));
    EXPECT_LT (took, std::chrono::milliseconds (1000));
    EXPECT_EQ (killsSeen, 1);
    // 2200 ms outlast the task's 2048 ms sleep, so a task that survived the kill would have set
    // taskEnded by now.
    std::this_thread::sleep_for (std::chrono::milliseconds (2200));
    EXPECT_FALSE (taskEnded);
    // No handle entry: the killed task never posted its TaskFinished.
    EXPECT_EQ (journal, (Journal { "enter A", "exit A", "destroy A" }));
}

TEST (EngineStop, AQueuedTaskThatNeverStartedIsDiscardedUnrun)
{
    Journal journal;
    auto engine = std::make_unique<MainComponent> ([&] (MainComponent* owner) {
        return std::make_unique<ScriptedState> (owner, journal, "A");
    });

    std::atomic<bool> longTaskStarted { false };
    std::atomic<bool> queuedTaskRan { false };
    engine->pushTask ([&] {
        longTaskStarted = true;
        juce::Thread::sleep (2048);
    });
    while (! longTaskStarted)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));

    // The queued task holds the only other copy of the shared_ptr; with capture reset, the
    // weak_ptr expires when the engine's task queue destroys that task.
    auto capture = std::make_shared<int> (0);
    std::weak_ptr<int> captured = capture;
    engine->pushTask ([&queuedTaskRan, capture] { queuedTaskRan = true; });
    capture = nullptr;

    engine = nullptr;
    EXPECT_TRUE (captured.expired()) << "the queued task was not destroyed with the engine";
    // Gives a run of the queued task that escaped destruction time to show up.
    std::this_thread::sleep_for (std::chrono::milliseconds (300));
    EXPECT_FALSE (queuedTaskRan);
}

TEST (EngineStop, TheCurrentStateIsLeftWhileTheWorkerStillRuns)
{
    // A task that ends as soon as it sees the state's exit: it can see it only
    // when the exit comes before the worker is stopped.
    std::atomic<bool> exited { false };
    std::atomic<bool> taskStarted { false };
    std::atomic<bool> taskSawTheExit { false };

    struct ExitSignallingState : State
    {
        // Holds the test's flag by reference; a clone shares the same flag.
        ExitSignallingState (MainComponent* ownerComponent, std::atomic<bool>& flag)
            : State (ownerComponent), exited (flag) {}
        std::unique_ptr<State> clone() override { return std::make_unique<ExitSignallingState> (owner, exited); }
        void exit() override { exited = true; }
        std::unique_ptr<State> handle (const Event&) override { return nullptr; }
        std::atomic<bool>& exited;
    };

    auto engine = std::make_unique<MainComponent> ([&] (MainComponent* owner) {
        return std::make_unique<ExitSignallingState> (owner, exited);
    });
    // The task loops until exit() sets the flag or 5 s pass, so it finishes within the 100 ms of
    // stopThread only if the destructor called exit() first.
    engine->pushTask ([&] {
        taskStarted = true;
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds (5);
        while (! exited && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        taskSawTheExit = exited.load();
    });
    while (! taskStarted)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));

    // exit() sets the flag, the task sees it within about 1 ms and returns, and the worker then
    // stops.
    engine = nullptr;
    EXPECT_TRUE (exited);
    EXPECT_TRUE (taskSawTheExit);
}

namespace
{
    struct RefusedPost
    {
        const char* name;
        // Makes the one call that the engine must refuse.
        std::function<void (MainComponent&)> post;
    };

    class EngineRefusal : public testing::TestWithParam<RefusedPost>
    {
    };
}

// A release build drops what it cannot use; the engine works on as before.
TEST_P (EngineRefusal, IsDroppedAndTheEngineGoesOn)
{
    Journal journal;
    MainComponent engine ([&] (MainComponent* owner) {
        return std::make_unique<ScriptedState> (owner, journal, "A");
    });

    // The refused call comes first; the later task and its event then show that both queues still
    // work.
    GetParam().post (engine);
    std::atomic<bool> laterTaskRan { false };
    auto* component = &engine;
    engine.pushTask ([&laterTaskRan, component] {
        laterTaskRan = true;
        component->postEvent (std::make_unique<TaskFinished> (true));
    });
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return journal.size() >= 2; }));
    testsupport::pumpFor (50);

    EXPECT_TRUE (laterTaskRan);
    // Only the later task's event is handled: a dropped null event leaves no entry.
    EXPECT_EQ (journal, (Journal { "enter A", "handle A finished(true)" }));
}

INSTANTIATE_TEST_SUITE_P (
    EngineRefusal, EngineRefusal,
    testing::Values (RefusedPost { "NullEvent", [] (MainComponent& engine) { engine.postEvent (nullptr); } },
                     RefusedPost { "EmptyTask", [] (MainComponent& engine) { engine.pushTask ({}); } },
                     RefusedPost { "NullEventFromTheWorker",
                                   [] (MainComponent& engine) {
                                       auto* component = &engine;
                                       // Here the null event comes from the worker thread, so
                                       // postEvent drops it away from the message thread.
                                       engine.pushTask ([component] { component->postEvent (nullptr); });
                                   } }),
    [] (const testing::TestParamInfo<RefusedPost>& p) { return std::string (p.param.name); });
