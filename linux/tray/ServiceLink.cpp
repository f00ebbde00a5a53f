#include "ServiceLink.h"

#include "TrayRows.h"
#include "TrayTexts.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tolvane {

namespace {

// How soon a tray finds a service that started after it, or came back.
constexpr int kReconnectMs = 2000;
// Messages read before the event loop turns to the windows again.
constexpr int kReadsPerTurn = 32;

// Whether the other end is the service: root, or (a service run by hand for
// a test or a trial) this same user. Another user's program at a socket
// path we were given must not show prompts or rows here.
bool ServedByTheService(int fd)
{
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0)
        return false;
    return peer.uid == 0 || peer.uid == ::getuid();
}

} // namespace

ServiceLink::ServiceLink(QString socketPath, QObject* parent) : QObject(parent), m_socketPath(std::move(socketPath))
{
    m_retry.setInterval(kReconnectMs);
    connect(&m_retry, &QTimer::timeout, this, [this] { TryConnect(); });
}

void ServiceLink::Start()
{
    TryConnect();
    m_retry.start();
}

void ServiceLink::TryConnect()
{
    if (m_fd)
        return;
    const QByteArray path = m_socketPath.toLocal8Bit();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= static_cast<int>(sizeof address.sun_path))
        return;
    std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));

    UniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd || ::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        !ServedByTheService(fd.Get()))
        return;
    m_fd = std::move(fd);
    ++m_connection;
    m_notifier = std::make_unique<QSocketNotifier>(m_fd.Get(), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] { ReadSome(); });
    Q_EMIT ownRow(QString::fromStdString(ServiceConnectedRow()));
    Q_EMIT linkChanged(true);
}

void ServiceLink::Drop()
{
    if (!m_fd)
        return;
    // Called from the notifier's own signal: it goes once that has returned.
    m_notifier->setEnabled(false);
    m_notifier.release()->deleteLater();
    m_fd.Reset();
    Q_EMIT ownRow(QString::fromUtf8(tray::kRowLinkBroken));
    Q_EMIT linkChanged(false);
}

void ServiceLink::ReadSome()
{
    // One more byte than the longest message, and MSG_TRUNC for the real
    // length: an overlong packet is dropped whole, as one fault.
    std::uint8_t buffer[kPipeMessageMax + 1];
    // A bounded number per turn of the event loop: the notifier fires again
    // for the rest, after the windows have had their keys and paint, so a
    // flood of messages never keeps the countdown from taking a cancel.
    for (int reads = 0; reads < kReadsPerTurn && m_fd; ++reads) {
        const ssize_t size = ::recv(m_fd.Get(), buffer, sizeof buffer, MSG_DONTWAIT | MSG_TRUNC);
        if (size < 0) {
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                Drop();
            return;
        }
        if (size == 0) { // the service closed its end
            Drop();
            return;
        }
        PipeMessage message;
        const PipeFault fault =
            static_cast<std::size_t>(size) > kPipeMessageMax
                ? PipeFault::TooLong
                : DecodePipeMessage(buffer, static_cast<std::size_t>(size), PipeReader::Tray, message);
        if (fault != PipeFault::None)
            Q_EMIT ownRow(QString::fromStdString(DroppedMessageRow(fault)));
        else
            Handle(message);
    }
}

void ServiceLink::Handle(const PipeMessage& message)
{
    switch (message.kind) {
    case PipeKind::ShowPrompt:
        Q_EMIT promptRequested(message.prompt);
        return;
    case PipeKind::LogText:
    case PipeKind::LogFrame:
        Q_EMIT rowArrived(RowOfMessage(message));
        return;
    case PipeKind::Listening:
        Q_EMIT listenStateChanged(true, QString());
        return;
    case PipeKind::NotListening:
        Q_EMIT listenStateChanged(false,
                                  QString::fromUtf8(message.payload.data(), static_cast<int>(message.payload.size())));
        return;
    default:
        return; // the reader lets no other kind through
    }
}

bool ServiceLink::Answer(std::uint32_t connection, std::uint32_t prompt, PipeKind answer)
{
    if (!m_fd || connection != m_connection)
        return false;
    const std::vector<std::uint8_t> bytes = EncodePipeMessage({answer, prompt, {}});
    return ::send(m_fd.Get(), bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT) ==
           static_cast<ssize_t>(bytes.size());
}

} // namespace tolvane
