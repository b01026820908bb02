#pragma once
// An in-memory communicator on a byte channel: it parses the console's request frames with
// its own decoder, keeps tables in a 64 KB memory, and answers after a latency measured on
// the test's fake clock. Tests can replace or mangle any reply.

#include "SerialPort.h"
#include "TestSupport.h"

#include <QByteArray>
#include <deque>
#include <functional>
#include <map>
#include <vector>

struct TRequest {
    uint16_t Code = 0;
    QByteArray Payload;
    uint16_t Table() const;   // table information: the table asked for
    uint16_t Address() const; // read and write: the address
    int Count() const;        // read: bytes asked for; write: bytes sent
};

// The frame as the device sends it: markers, length, code, payload, checksum, escaped.

class TFakeDevice : public TByteChannel {
  public:
    explicit TFakeDevice(TFakeClock& clock) : clock_(clock) {}

    struct TTable {
        uint16_t Address;
        uint8_t RecordSize;
    };
    uint8_t Memory[65536]{};
    std::map<uint16_t, TTable> Tables;
    void AddTable(uint16_t table, uint16_t address, uint8_t recordSize) {
        Tables[table] = {address, recordSize};
    }
    // The bytes of the table's first count records, and setting them.
    QByteArray TableBytes(uint16_t table, int count) const;
    void SetTableBytes(uint16_t table, const QByteArray& bytes);
    // Every table of the configuration with its record size, at distinct addresses.
    void AddConfigurationTables();

    // What the console sent.
    std::vector<TRequest> Requests;
    QByteArray Written;
    int WriteCalls = 0;
    int Opens = 0;
    bool OpenFails = false;

    // Replaces the frame the device would send (on the line, escaped) for a request; an empty
    // result keeps the device silent. Called for every request when set.
    std::function<QByteArray(const TRequest& request, const QByteArray& frame)> Reply;
    int LatencyMs = 0;
    // Queues bytes as if they arrived delayMs from now (noise, stale replies).
    void Inject(const QByteArray& bytes, int delayMs = 0);

    bool Open(QString& error) override;
    void Close() override {}
    uint32_t BytesWaiting() override;
    int Read(uint8_t* buffer, int count) override;
    int Write(const uint8_t* buffer, int count) override;
    void Wait(int ms, TClock& clock) override;

  private:
    void Handle(const TRequest& request);
    QByteArray Answer(const TRequest& request);
    TFakeClock& clock_;
    std::deque<std::pair<int64_t, uint8_t>> rx_;
    QByteArray frame_;
    bool inFrame_ = false;
    uint16_t nextAddress_ = 0x1000;
};
