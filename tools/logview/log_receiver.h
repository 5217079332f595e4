#pragma once

#include <QObject>
#include <QString>

class QSocketNotifier;

// Listens on the log viewer's socket and hands every received line on, with its level.
class LogReceiver : public QObject
{
    Q_OBJECT
public:
    enum Level
    {
        Information,
        Warning,
        Error
    };

    explicit LogReceiver(QObject* parent = nullptr);
    ~LogReceiver() override;
    // False with a German reason in ErrorText() when the socket cannot be taken.
    bool Listen();
    QString ErrorText() const { return m_error; }
    static QString LevelName(Level level);

Q_SIGNALS:
    void lineReceived(int level, const QString& text);

private:
    void readPending();

    int m_fd = -1;
    QSocketNotifier* m_notifier = nullptr;
    QString m_error;
    QByteArray m_path;
};
