/*
 * Checks the wireless module on the worker behind a busy page and acts on the PrepFinished it
 * posts: a version leads to WaitUpdateCoreState, none to a toast and a FailureState whose retry
 * goes back to StartUpdateCoreState.
 */
#include "flow/PrepareUpdateCoreState.h"

#include "app/MainComponent.h"
#include "flow/Event.h"
#include "flow/FailureState.h"
#include "flow/StartUpdateCoreState.h"
#include "flow/WaitUpdateCoreState.h"
#include "tools/WirelessCommands.h"

std::unique_ptr<State> PrepareUpdateCoreState::clone()
{
    return std::make_unique<PrepareUpdateCoreState> (*this);
}

void PrepareUpdateCoreState::enter() const
{
    owner->showBusy ("Checking the Wireless Module ...");

    // The task copies only the component pointer, so it reads nothing from this state object while
    // it runs.
    const auto prepare = [component = owner] {
        // The version file is read only for a module that answered.
        std::optional<std::string> version;

        if (detectWirelessModule())
            version = readWirelessFirmwareVersion();

        component->postEvent (std::make_unique<PrepFinished> (std::move (version)));
    };

    // A throwing check posts PrepFinished without a version, which fails the same way as a module
    // that was not detected.
    owner->pushTask (prepare, [] { return std::make_unique<PrepFinished> (std::nullopt); });
}

std::unique_ptr<State> PrepareUpdateCoreState::handle (const Event& event)
{
    const auto* prepared = dynamic_cast<const PrepFinished*> (&event);

    if (prepared == nullptr)
        return nullptr;

    if (prepared->version.has_value())
        return std::make_unique<WaitUpdateCoreState> (owner, *prepared->version);

    owner->showToast ("Cannot detect the device!");
    return std::make_unique<FailureState> (owner, std::make_unique<StartUpdateCoreState> (owner));
}
