/*
 * Binds a listening Unix stream socket in a fresh temporary folder and never calls accept(), so
 * the kernel completes a client's connect() while the backlog has room, and the client then waits
 * for a reply.
 */
#include "tests/support/SilentSocket.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace ambrix::test {

SilentSocket::SilentSocket()
{
    std::string templ = (std::filesystem::temp_directory_path() / "ambrix-silent-XXXXXX").string();
    if (::mkdtemp(templ.data()) == nullptr)
        throw std::runtime_error("cannot make a directory for the socket");
    dir_ = templ;
    path_ = dir_ + "/native";
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The struct starts zeroed and its last byte is left alone, so sun_path stays null-terminated.
    std::strncpy(addr.sun_path, path_.c_str(), sizeof(addr.sun_path) - 1);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0 ||
        ::listen(fd_, 128) != 0) {
        // The destructor does not run after this throw.
        if (fd_ >= 0)
            ::close(fd_);
        std::filesystem::remove_all(dir_);
        throw std::runtime_error("cannot listen on " + path_);
    }
}

SilentSocket::~SilentSocket()
{
    ::close(fd_);
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

} // namespace ambrix::test
