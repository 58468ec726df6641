#pragma once

namespace platform::sound {

// Whether the process could still take the few descriptors a connection to the sound server
// and a stream on it need (its socket, the shared memory pool, the ring and its two event
// descriptors). Asked after a connection or a stream has failed: a server that is there
// cannot be told from one that is not when the socket could not even be made, and a failed
// attempt gives its own descriptors back before it is reported.
bool descriptorsRunOut();

} // namespace platform::sound
