#pragma once

namespace platform::sound {

// What the desktop's policy has asked of the current stream: to pause while a call or the like
// sounds (a cork request), and to go on after (an uncork request). Each new stream is asked
// anew. Only the sound pauses: the device still plays as far as its user can tell.
class PolicyHold {
public:
    // The server's request; false when it changes nothing.
    bool request(bool held)
    {
        if (held == held_)
            return false;
        held_ = held;
        return true;
    }
    void newStream() { held_ = false; }
    bool held() const { return held_; }

private:
    bool held_ = false;
};

} // namespace platform::sound
