#pragma once
#include <sys/types.h>

namespace opctk {

// Who sent a request: the user and group of the client's process, as the
// kernel gave them for the connection when it was made. Requests made inside
// the server (tests, the server's own calls) are the server's own.
struct Peer {
    bool known = false;
    uid_t uid = static_cast<uid_t>(-1);
    gid_t gid = static_cast<gid_t>(-1);

    // This process (its effective user and group).
    static Peer self();
    // The other end of a connected Unix-domain socket; unknown when the
    // kernel gives no credentials.
    static Peer ofSocket(int fd);
};

// Whether the peer may change what the server does with its own rights (where
// it writes its files): only the server's own user and root, never a peer
// whose user is unknown.
bool mayAdminister(const Peer& peer);

}  // namespace opctk
