// SPDX-License-Identifier: MIT
#include "SocialSdk.h"

namespace social {

// CreatedOpening is not open yet, and only these two states make Session::isOpen true.
bool isOpenState(SessionState state)
{
    return state == SessionState::Open || state == SessionState::OpenTokenExtended;
}

// The final return covers values outside the listed cases, such as one produced by a cast, so
// every call gets a string.
const char* sessionStateName(SessionState state)
{
    switch (state) {
    case SessionState::Created:
        return "created";
    case SessionState::CreatedTokenLoaded:
        return "created with a cached token";
    case SessionState::CreatedOpening:
        return "opening";
    case SessionState::Open:
        return "open";
    case SessionState::OpenTokenExtended:
        return "open with an extended token";
    case SessionState::ClosedLoginFailed:
        return "closed after a failed login";
    case SessionState::Closed:
        return "closed";
    }
    return "unknown";
}

} // namespace social
