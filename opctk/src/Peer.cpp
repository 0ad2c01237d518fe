/*
 * Takes user and group ids from the kernel, for this process or a socket's peer, and decides from
 * the user id who may administer.
 */
#include "opctk/Peer.h"

#include <sys/socket.h>
#include <unistd.h>

namespace opctk {

Peer Peer::self()
{
    return Peer{true, ::geteuid(), ::getegid()};
}

Peer Peer::ofSocket(int fd)
{
    ucred credentials{};
    socklen_t size = sizeof credentials;
    // A size mismatch also counts as unknown.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || size != sizeof credentials)
        return Peer{};
    return Peer{true, credentials.uid, credentials.gid};
}

bool mayAdminister(const Peer& peer)
{
    return peer.known && (peer.uid == 0 || peer.uid == ::geteuid());
}

}  // namespace opctk
