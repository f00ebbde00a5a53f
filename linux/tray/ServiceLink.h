// The link to tolvaned: one AF_UNIX SOCK_SEQPACKET connection, one pipe
// message per packet. Connects again every 2 s while there is no service.
#pragma once

#include "LogRow.h"
#include "PipeMessage.h"
#include "UniqueFd.h"

#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <string>

namespace tolvane {

class ServiceLink : public QObject {
    Q_OBJECT
public:
    explicit ServiceLink(QString socketPath, QObject* parent = nullptr);

    // Connects now, and again whenever the link is down.
    void Start();
    bool Connected() const { return static_cast<bool>(m_fd); }
    // Counts connections: an answer is only sent over the connection whose
    // service asked, as a service that came back numbers its prompts afresh.
    std::uint32_t Connection() const { return m_connection; }
    bool Answer(std::uint32_t connection, std::uint32_t prompt, PipeKind answer);

Q_SIGNALS:
    void linkChanged(bool connected);
    void listenStateChanged(bool listening, const QString& reason);
    void promptRequested(std::uint32_t prompt);
    void rowArrived(const tolvane::LogRowCells& cells);
    // A row of the tray's own: a dropped message, the link made or broken.
    void ownRow(const QString& text);

private:
    void TryConnect();
    void ReadSome();
    void Handle(const PipeMessage& message);
    void Drop();

    QString m_socketPath;
    UniqueFd m_fd;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QTimer m_retry;
    std::uint32_t m_connection = 0;
};

} // namespace tolvane
