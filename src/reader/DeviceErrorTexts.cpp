/*
 * Turns a numeric status code into a Russian message for the user. DevErrMsgDecoder splits the
 * codes by sign: negative ones go to the read-out's decoder of the same name, while zero, positive
 * ones and -5 are looked up in a fixed table held here. The result goes into the caller's string,
 * which is written only when a text was found. Nothing is logged or thrown for an unknown code, so
 * the caller's own text is what remains.
 */
#include "reader/DeviceErrorTexts.h"

#include "readout/ReaderLog.h"

#include <map>

namespace quorvel::reader {

namespace {

// Gives access to the table through a function, so it is built on the first lookup and not at
// program start. Later calls return the same map.
const std::map<int, QString> &deviceTexts()
{
  // Initialised once, even if several threads make the first call together, and constant
  // afterwards, so lookups need no lock. The numbering has gaps, such as 7, 10, 12 and 239, and a
  // code in a gap simply has no text. Keys must stay unique: a second entry with the same number
  // would compile but only one of the two would be kept. Texts may repeat, as for 8 and 13, so a
  // message cannot be turned back into its code.
  static const std::map<int, QString> texts = {
      {-5, QStringLiteral("Порт ещё открыт")},
      {0, QStringLiteral("Ошибки отсутствуют")},
      {1, QStringLiteral("Неверный (неизвестный) адрес")},
      {2, QStringLiteral("Неверный адрес - значение не доступно.")},
      {3, QStringLiteral("Неверный адрес - экземпляр объекта недоступен")},
      {4, QStringLiteral("Неверный адрес - неизвестный атрибут")},
      {5, QStringLiteral("Неверный адрес - атрибут недоступен для объекта")},
      {6, QStringLiteral("Значение вне допустимого диапазона")},
      {8, QStringLiteral("Некорректный ввод.")},
      {9, QStringLiteral("Нет доступа на запись постоянной.")},
      {11, QStringLiteral("Диапазон для класса данных не доступен.")},
      {13, QStringLiteral("Некорректный ввод.")},
      {14, QStringLiteral("Неизвестный код измерения.")},
      {17, QStringLiteral("Неверный код доступа.")},
      {18, QStringLiteral("Нет авторизации на чтение.")},
      {19, QStringLiteral("Нет авторизации на запись.")},
      {20, QStringLiteral("Для обеспечения безопасности от случайного выполнения,функция заблокирована.")},
      {22, QStringLiteral("Журнал данных сертификации заполнен.")},
      {24, QStringLiteral("Слишком много адресов в списке.")},
      {25, QStringLiteral("Больше адресов нет.")},
      {26, QStringLiteral("Выходной буфер слишком мал.")},
      {28, QStringLiteral("Команда не может быть выполнена из-за неполной или недействительной параметризации.")},
      {29, QStringLiteral("Значение все еще присутствует.")},
      {30, QStringLiteral("Ввод запрещён.")},
      {100, QStringLiteral("Архивный номер недоступен.")},
      {101, QStringLiteral("Позиция значения недоступна.")},
      {103, QStringLiteral("Архив пуст.")},
      {104, QStringLiteral("Нижний предел («от» -значения) не найден")},
      {105, QStringLiteral("Верхний предел (\"to\" -value) не найден")},
      {108, QStringLiteral("Максимальный предел одновременных открытых архивов превышен")},
      {109, QStringLiteral("Запись в архиве была перезаписана,как cамая старая (кольцевой буфер).")},
      {110, QStringLiteral("Ошибка CRC в записи архива.")},
      {111, QStringLiteral("Недопустимый атрибутархива.")},
      {113, QStringLiteral("Тип данных недействителен.")},
      {114, QStringLiteral("Нет доступа для чтения архива или адрес не содержится в архиве.")},
      {115, QStringLiteral("Слишком много адресов в списке для чтения архива.")},
      {116, QStringLiteral("Запись в архивную строку временно невозможна.")},
      {117, QStringLiteral("Недостаточно памяти для параметризации настраиваемых архивов.")},
      {118, QStringLiteral("Слишком длинная строка для параметризации настраиваемых архивов.")},
      {119, QStringLiteral("Не исполняемая команда для параметризации настраиваемых архивов.")},
      {120, QStringLiteral("Недопустимый источник архива для параметризации настраиваемых архивов.")},
      {121, QStringLiteral("Архив не меняется при параметризации (для  настраиваемых архивов).")},
      {130, QStringLiteral("Нет свободной памяти для управления SMS.")},
      {131, QStringLiteral("Превышено максимальное количество сообщений для отправки.")},
      {132, QStringLiteral("Нет сообщений для отправки.")},
      {133, QStringLiteral("Сообщение еще не полностью обработано.")},
      {140, QStringLiteral("Таблицы архива DLMS несовместимы.")},
      {180, QStringLiteral("Источники с более чем 6 байтами не разрешены.")},
      {181, QStringLiteral("Регистр Modbus не определен.")},
      {182, QStringLiteral("Буфер отправки  телеграммы Modbus переполнен.")},
      {200, QStringLiteral("Синтаксическая ошибка в телеграмме МЭК 61107.")},
      {201, QStringLiteral("Ошибка доступа в телеграмме МЭК 61107.")},
      {202, QStringLiteral("Внутренняя блокировка значения не допускается.")},
      {203, QStringLiteral("Переполнение буфера отправки.")},
      {204, QStringLiteral("Ошибка в данных VDEW.")},
      {205, QStringLiteral("Команда обработки SMS не выполнена.")},
      {220, QStringLiteral("Общая ошибка связи.")},
      {221, QStringLiteral("Слишком много инициализаций.")},
      {222, QStringLiteral("Ошибка адреса памяти EEProm.")},
      {223, QStringLiteral("Ошибка размера памяти EEProm.")},
      {224, QStringLiteral("Ошибка адреса памяти XRam.")},
      {225, QStringLiteral("Ошибка размера памяти XRam.")},
      {226, QStringLiteral("Конфликт значений в памяти.")},
      {227, QStringLiteral("Ошибка записи в память EEProm.")},
      {228, QStringLiteral("Нет сигнала DSR.")},
      {229, QStringLiteral("Модем занят (BUSY).")},
      {230, QStringLiteral("Нет несущей (No CARRIER).")},
      {231, QStringLiteral("Модем пауза (Modem DELAY).")},
      {232, QStringLiteral("Модем ошибка (ERROR).")},
      {233, QStringLiteral("Модем не в сети (Modem Not Online).")},
      {234, QStringLiteral("Ошибка порта (SIO ERROR).")},
      {235, QStringLiteral("Превышено время чтения из последовательного порта (SIO Read Timeout).")},
      {236, QStringLiteral("Неполное чтение из последовательного порта.")},
      {237, QStringLiteral("Переполнение входного буфера последовательного порта.")},
      {238, QStringLiteral("Память EEProm не исправна (EEProm Not Valid).")},
      {240, QStringLiteral("Ошибка симуляции EEProm.")},
      {241, QStringLiteral("Память EEProm восстановлена.")},
      {242, QStringLiteral("Ошибка симуляции памяти Xram.")},
      {243, QStringLiteral("Память Xram восстановлена.")},
      {244, QStringLiteral("Память Iram восстановлена.")},
      {245, QStringLiteral("Память: ошибка симуляции ввода-вывода.")},
      {246, QStringLiteral("Память: ошибка моделирования ЖК-дисплея.")},
      {247, QStringLiteral("Память: переполнение счетчика выхода.")},
      {248, QStringLiteral("Память: значение вне диапазона.")},
      {249, QStringLiteral("Устройство не поддерживает режим Encoder.")},
  };
  // Returning a reference is sound because the map is static and outlives the call; it also spares
  // a copy of the whole table on each lookup.
  return texts;
}

}  // namespace

// The text is both input and output. A caller should put its fallback there first: code 103
// replaces it with "Архив пуст.", while code 7 leaves it as it was.
void DevErrMsgDecoder(int code, QString &text)
{
  // -5 is kept out of this branch because its text stands in the table above; without the
  // exception it would go to the read-out's decoder like the other negative codes.
  if (code < 0 && code != -5) {
    // The drivers' status texts are shared with the read-out.
    const QString driver = readout::DevErrMsgDecoder(code);
    // An empty answer counts as no text, so it must not wipe out what the caller put there.
    if (!driver.isEmpty())
      text = driver;
    // Leaves even when the read-out's decoder had no text. The table could not help, since -5 is
    // its only negative key.
    return;
  }
  // A search with find neither throws nor adds an entry for a missing code, which at() or
  // operator[] would do; the constant map would not allow operator[] in the first place.
  const auto it = deviceTexts().find(code);
  if (it != deviceTexts().end())
    text = it->second;
}

}  // namespace quorvel::reader
