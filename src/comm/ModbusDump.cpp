/*
 * Appends register values as text lines to a dump file and runs single Modbus TCP reads whose
 * results end up there. Two lookup tables, built on first use, supply the text put before the
 * register number. For a TCP read, ReadMultiplyRegisters has to fill FBufer first; Exchange then
 * sends that request, waits in a local event loop, checks the reply against the request's own
 * bytes and stores the register in AdrParamInt, from which the dump line is built. Failures of the
 * exchange come back as status codes, while a dump file that cannot be written raises
 * EModbusDumpError.
 */
#include "comm/ModbusDump.h"

#include "comm/DriverContract.h"
#include "comm/ModbusBytes.h"
#include "common/Win1251.h"
#include "platform/AppFolder.h"

#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QTcpSocket>
#include <QTimer>

namespace quorvel::comm {

namespace {

constexpr qint64 kReadBufferBytes = 1024;

// Transducers 1A, 1B, 2A, ... 8B.
QString transducer(int index)
{
  // Even indexes are the A side and odd ones the B side of a pair: index 5 gives 5 / 2 + 1 = 3 and
  // a remainder of 1, hence "3B".
  return QString::number(index / 2 + 1) + (index % 2 ? QLatin1Char('B') : QLatin1Char('A'));
}

QHash<int, QString> qsonicDescriptions()
{
  QHash<int, QString> d;
  d[0] = QStringLiteral("Идентификационный код расходомера");
  d[1] = QStringLiteral("Количество акустических путей");
  d[2] = QStringLiteral("Номер последовательности интервалов измерения Lo");
  d[3] = QStringLiteral("Номер последовательности интервалов измерения Hi");
  d[4] = QStringLiteral("Количество полученных образцов");
  // The offsets are one less than the first register of each block because n starts at 1: path 1
  // lands on 5, 200, 406 and 414, path 8 on 12, 207, 413 and 421.
  for (int n = 1; n <= 8; ++n) {
    d[4 + n] = QStringLiteral("Число допустимых образцов пути") + QString::number(n);
    d[199 + n] = QStringLiteral("Зарезервировано для диагностической информации пути ") + QString::number(n);
    d[405 + n] = QStringLiteral("Скорость звука на каждый акустический путь (L%1)").arg(n);
    d[413 + n] = QStringLiteral("Скорость газа на акустический путь (L%1)").arg(n);
    // From here the registers advance by two per path, so the four blocks interlock without
    // overlap: 600 to 614, 616 to 630, 632 to 646 and 648 to 662.
    d[598 + 2 * n] = QStringLiteral("Время прохождения сигнала по направлению потока путь") + QString::number(n);
    d[614 + 2 * n] =
        QStringLiteral("Стандартное отклонение времени прохождения сигнала по направлению потока путь") + QString::number(n);
    d[630 + 2 * n] = QStringLiteral("Время прохождения сигнала против направления потока путь") + QString::number(n);
    d[646 + 2 * n] =
        QStringLiteral("Стандартное отклонение времени прохождения сигнала против направления потока путь") + QString::number(n);
  }
  // Sixteen transducers, two for each of the eight paths, fill 13 to 28 and then 29 to 44;
  // register 45 follows directly.
  for (int t = 0; t < 16; ++t) {
    d[13 + t] = QStringLiteral(
                    "Требуется усиление для полученных импульсов для правильного измерения. Преобразователь ") +
                transducer(t);
    d[29 + t] = QStringLiteral("Соотношение сигнал-шум (в дБ) преобразователь ") + transducer(t);
  }
  d[45] = QStringLiteral("Эксплуатационный статус расходомера");
  d[46] = QStringLiteral("Зарезервировано для будущего использования: рабочее состояние дополнительных входов");
  d[208] = QStringLiteral("Накопленный фактический объем «вперед»: 8-значный счетчик");
  d[209] = QStringLiteral("Накопленный фактический объем «обратный»: 8-значный счетчик");
  d[210] = QStringLiteral("Накопленный фактический объем ошибок «вперед»: 8-значный счетчик");
  d[211] = QStringLiteral("Накопленный фактический объем ошибок «обратный»: 8-значный счетчик");
  d[212] = QStringLiteral("Контрольная сумма программы (firmware ROM)");
  d[213] = QStringLiteral("Контрольная сумма параметров");
  d[400] = QStringLiteral("Скорость звука (среднее значение N-пути)");
  d[401] = QStringLiteral("Скорость газа (средний N-путь)");
  d[402] = QStringLiteral("Абсолютное давление / Зарезервировано для будущего использования");
  d[403] = QStringLiteral("Абсолютная температура / Зарезервировано для будущего использования");
  d[404] = QStringLiteral("Объемный расход при линейных условиях (фактический расход)");
  d[405] = QStringLiteral("Объемный расход при базовых / исходных условиях (скорректированный объемный расход) / "
                          "Зарезервировано для будущего использования");
  d[422] = QStringLiteral("Зарезервировано для будущего использования");
  d[423] = QStringLiteral("Оценка угла завихрения по вихревым дорожкам");
  d[424] = QStringLiteral("Измерительный коэффициент / Зарезервировано для будущего использования");
  return d;
}

QHash<int, QString> fc1Names()
{
  QHash<int, QString> d{{1000, QStringLiteral("Vp")},   {1004, QStringLiteral("Qp")}, {1006, QStringLiteral("Vp_kopp")},
                        {1010, QStringLiteral("Qp_kopp")}, {1012, QStringLiteral("Vc")}, {1016, QStringLiteral("E")},
                        {1020, QStringLiteral("M")},    {1024, QStringLiteral("Qc")}, {1026, QStringLiteral("Qe")},
                        {1028, QStringLiteral("Qm")},   {1030, QStringLiteral("Kkop")}};
  const char *gases[] = {"N2",       "CO2",     "\xD0\xA1H4", "C2H6",     "C3H8",      "iso-C4H10", "n-C4H10",
                         "iso-C5H12", "n-C5H12", "neo-C5H12",  "C6H14",    "p",         "t",         "Z",
                         "pp",       "pc",      "rd",         "HsV",      "HiV",       "K"};
  // The position in the list decides the register, two apart: the 20 names take 1032 to 1070, just
  // below 1072. Inserting or reordering a name shifts the registers of those after it.
  int reg = 1032;
  for (const char *g : gases) {
    // One name holds escaped UTF-8 bytes, so the list has to be decoded as UTF-8; Latin-1 would
    // garble it.
    d[reg] = QString::fromUtf8(g);
    reg += 2;
  }
  d[1072] = QStringLiteral("VolMeasAlarm");
  // Yields the odd registers 1073, 1075, 1077 and 1079.
  for (int i = 1; i <= 4; ++i)
    d[1071 + 2 * i] = QStringLiteral("Difference%1").arg(i);
  return d;
}

// Opens and closes the file for each line, so no handle stays open between values and earlier
// lines are kept. Text mode is not requested, which is why the CR LF is added by hand.
void appendLine(const QString &folder, const QString &description, int reg, const QString &value)
{
  const QString path = DumpFilePath(folder);
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
    throw EModbusDumpError(QStringLiteral("Ошибка записи в файл %1: %2").arg(path, f.errorString()));
  const QByteArray line =
      common::toWin1251(description + QLatin1Char(' ') + QString::number(reg) + QLatin1Char('=') + value) + "\r\n";
  if (f.write(line) != line.size())
    throw EModbusDumpError(QStringLiteral("Ошибка записи в файл %1: %2").arg(path, f.errorString()));
}

}  // namespace

// The table is built once, on the first call. An unlisted register gives an empty string, so its
// dump line starts with the separating space, as in " 500=7".
QString QSonicRegisterDescription(int reg)
{
  static const QHash<int, QString> table = qsonicDescriptions();
  return table.value(reg);
}

QString FC1RegisterName(int reg)
{
  static const QHash<int, QString> table = fc1Names();
  return table.value(reg);
}

QString DumpFilePath(const QString &folder)
{
  QString dir = folder.isEmpty() ? platform::appFolder() : folder;
  // Both separators count as an ending, so a folder given with a backslash does not get a second
  // one.
  if (!dir.endsWith(QLatin1Char('/')) && !dir.endsWith(QLatin1Char('\\')))
    dir += QLatin1Char('/');
  return dir + QStringLiteral("1.txt");
}

void saveIntoTextFile(const QString &folder, int AdrParamInt, const QString &value)
{
  appendLine(folder, QSonicRegisterDescription(AdrParamInt), AdrParamInt, value);
}

void saveIntoTextFileFC1(const QString &folder, int AdrParamInt, const QString &value)
{
  appendLine(folder, FC1RegisterName(AdrParamInt), AdrParamInt, value);
}

TModbusTcpGate::TModbusTcpGate(Clock *clock) : m_clock(clock) {}

void TModbusTcpGate::ReadMultiplyRegisters(quint8 unit, quint16 reg, quint16 count)
{
  // The id makes a reply attributable to its request; being 16 bits wide, it wraps from 65535 to
  // 0.
  ++m_transaction;
  // The first byte is cut off because the unit goes into the TCP head instead.
  const QByteArray pdu = ReadRequest(unit, reg, count).mid(1);
  FBufer.clear();
  FBufer.append(char(m_transaction >> 8)).append(char(m_transaction & 0xFF));
  FBufer.append('\0').append('\0');
  // The length field counts the unit byte as well as the PDU: a 5-byte read PDU gives 6, and the
  // whole frame is 12 bytes.
  FBufer.append(char(0)).append(char(pdu.size() + 1));
  FBufer.append(char(unit)).append(pdu);
  fbytesToSend = qint32(FBufer.size());
}

void TModbusTcpGate::saveIntoTextFile(const QString &value) const
{
  // The qualification is needed: inside the class the plain name finds this member, which hides
  // the namespace function.
  comm::saveIntoTextFile(folder, AdrParamInt, value);
}

double TModbusTcpGate::HexToIEEE754(const QString &hex)
{
  return comm::HexToIEEE754(hex);
}

int TModbusTcpGate::Exchange(const QString &host, quint16 port, qint64 timeoutMs, QString *value)
{
  const QByteArray request = FBufer.left(fbytesToSend);
  // Bytes up to index 11 are read further down, so a buffer that was not filled by
  // ReadMultiplyRegisters, or only partly, is refused before connecting.
  if (request.size() < 12)
    return stParameterError;
  QTcpSocket socket;
  QEventLoop loop;
  QTimer timer;
  timer.setSingleShot(true);
  QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
  QObject::connect(&socket, &QTcpSocket::connected, &loop, &QEventLoop::quit);
  QObject::connect(&socket, &QTcpSocket::readyRead, &loop, &QEventLoop::quit);
  QObject::connect(&socket, &QTcpSocket::errorOccurred, &loop, &QEventLoop::quit);
  // One deadline covers connecting and receiving: with 1000 ms, a connection that took 700 leaves
  // 300 for the reply.
  const qint64 end = m_clock->nowMs() + timeoutMs;
  bool woken = false;
  const auto wake = [&] { woken = true; };
  QObject::connect(&socket, &QTcpSocket::connected, &loop, wake);
  QObject::connect(&socket, &QTcpSocket::readyRead, &loop, wake);
  QObject::connect(&socket, &QTcpSocket::errorOccurred, &loop, wake);
  // Waits for the next socket signal or the deadline. False means that no time is left or the loop
  // was ended from outside; true only means that something may have changed, so callers test their
  // condition again.
  auto waitSome = [&] {
    const qint64 left = end - m_clock->nowMs();
    if (left <= 0)
      return false;
    // Cleared just before the loop runs, so that only a signal arriving during this wait counts.
    woken = false;
    timer.start(int(m_clock->realMs(left)));
    loop.exec();
    // A loop told to end returns at once: the wait is over rather than spinning until its time.
    const bool ended = timer.isActive() && !woken;
    timer.stop();
    return !ended;
  };
  // A Modbus TCP reply is at most 260 bytes: the socket holds no more than a few of them.
  socket.setReadBufferSize(kReadBufferBytes);
  socket.connectToHost(host, port);
  // An unconnected state here means the attempt has already failed, so the rest of the time-out is
  // not waited out.
  while (socket.state() != QAbstractSocket::ConnectedState) {
    if (socket.state() == QAbstractSocket::UnconnectedState || !waitSome())
      return stNotOpen;
  }
  socket.write(request);
  // The reply: the 6-byte head gives the length of what follows it. What has come is read before the
  // next wait: bytes already in are announced once.
  QByteArray reply;
  qsizetype length = -1;
  while (length < 0 || reply.size() < 6 + length) {
    if (socket.bytesAvailable() > 0) {
      // Asks for just the missing bytes, first up to the 6 of the head and then up to the
      // announced length, so nothing beyond this reply is taken.
      reply += socket.read((length < 0 ? 6 : 6 + length) - reply.size());
      if (length < 0 && reply.size() >= 6)
        length = (quint8(reply.at(4)) << 8) | quint8(reply.at(5));
      // The largest read reply fits exactly: unit, function and byte count plus 125 registers of
      // two bytes make 253.
      if (length > 253)
        return stTelegram;
      continue;
    }
    // Reached only with no bytes buffered, so a reply followed at once by a disconnect is still
    // read in full. A partial reply counts as a bad telegram, not as a time-out.
    if (socket.state() != QAbstractSocket::ConnectedState || !waitSome())
      return reply.isEmpty() ? stTimeOut : stTelegram;
  }
  reply.truncate(6 + length);
  const quint8 unit = quint8(request.at(6)), function = quint8(request.at(7));
  // The first four bytes are transaction id and protocol. The length test stands before the access
  // to byte 6, which a reply of length 0 does not have.
  if (reply.left(4) != request.left(4) || length < 3 || quint8(reply.at(6)) != unit)
    return stTelegram;
  const quint8 f = quint8(reply.at(7));
  // An exception sets the top bit of the function, so 0x03 comes back as 0x83, followed by one
  // code byte: length 3 in all.
  if (f == (function | 0x80))
    return length == 3 ? quint8(reply.at(8)) : stTelegram;
  // The data must be the registers asked, two bytes each, or four for the 32-bit registers of a QSonic.
  const QByteArray data = reply.mid(9);
  // For a quantity of 2, either 4 or 8 data bytes are accepted.
  const int quantity = (quint8(request.at(10)) << 8) | quint8(request.at(11));
  if (f != function || length < 3 || quint8(reply.at(8)) != data.size() || data.isEmpty() ||
      (data.size() != 2 * quantity && data.size() != 4 * quantity))
    return stTelegram;
  // Set only once the reply has been accepted, and before the dump, which reads it.
  AdrParamInt = (quint8(request.at(8)) << 8) | quint8(request.at(9));
  QString text;
  // A two-byte answer in this range cannot hold a float and falls through to the integer branch.
  if (AdrParamInt >= 400 && AdrParamInt <= 424 && data.size() >= 4) {
    text = QString::number(HexToIEEE754(ByteToStr(data.left(4))), 'g', 15);
  } else {
    // High byte first: 01 02 becomes 258. Only the first four data bytes count, so a longer read
    // dumps just its leading value.
    quint64 v = 0;
    for (const char c : data.left(4))
      v = (v << 8) | quint8(c);
    text = QString::number(v);
  }
  // If this raises, *value is left untouched although the device has answered.
  saveIntoTextFile(text);
  if (value)
    *value = text;
  return stOK;
}

}  // namespace quorvel::comm
