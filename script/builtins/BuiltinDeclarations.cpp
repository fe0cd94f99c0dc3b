#include "BuiltinDeclarations.h"

#include "BuiltinBuffers.h"
#include "BuiltinDispatch.h"
#include "BuiltinFields.h"
#include "BuiltinFiles.h"
#include "BuiltinLists.h"
#include "BuiltinNodes.h"
#include "BuiltinObjects.h"
#include "BuiltinOutput.h"
#include "BuiltinSpray.h"
#include "BuiltinStatic.h"
#include "BuiltinStrings.h"
#include "BuiltinWords.h"

#include <array>
#include <cstring>
#include <memory>

namespace qrv::abl {

namespace {

// ---- global procedures (object type 0), by number
const TBuiltinGlobal BuiltinGlobalTable[] = {
    {{"УдалитьОбъект", 1000, 0, true, "Объекты...:4"}, &ObjectsGet, nullptr},
    {{"СоздатьВыборку", 1001, 1130, true, "[ТекстSQL]:3"}},
    {{"СоздатьТаблицу", 1002, 1150, true, "[ИмяТаблицы]:3"}},
    {{"СоздатьПроцедуру", 1003, 1140, true, "[ИмяПроцедуры]:3"}},
    {{"СоздатьСтатическиеДанные", 1004, 1160, true, "[Источник]:1010"}, &StaticGlobalGet, nullptr},
    {{"СоздатьБуфер", 1005, 1180, true, "[ИмяФайла]:3|[Режим]:1|[Размещение]:1"}, &BuffersGet, nullptr},
    {{"ВыполнитьЗапрос", 1006, 0, true, "ТекстSQL:3"}},
    {{"Сообщение", 1007, 1, true, "Текст:3|ТипСообщения:1|Кнопки:1"}, &OutputGet, nullptr},
    {{"ВключитьИндикатор", 1008, 0, true, "ЧислоПовторений:1|Заголовок:3|[Прерывание]:1"}, &OutputGet, nullptr},
    {{"ВыключитьИндикатор", 1009, 0, true, ""}, &OutputGet, nullptr},
    {{"ПередвинутьИндикатор", 1010, 1, true, "Шаг:1"}, &OutputGet, nullptr},
    {{"СоздатьСписок", 1011, 1190, true, "[Текст]:3|[Разделитель]:3|[Значения ...]:4"}, &ListsGet, nullptr},
    {{"Реестр", 1012, 1200, true, "[ДляТекущегоПользователя = нет]:1"}},
    {{"КонфигурационныйРеестр", 1013, 1200, true, "[ДляТекущегоПользователя = нет]:1"}},
    {{"ЛокальныйРеестр", 1014, 1200, true, "[ДляТекущегоПользователя = да]:1"}},
    {{"ТекущийРаздел", 1015, 3, true, ""}},
    {{"СоздатьДанныеИзРеестра", 1016, 1160, true, "Узел:3|Значение:3|[ТипРеестра]:1"}},
    {{"СистемныйРеестр", 1017, 1200, true, "[ДляТекущегоПользователя = нет]:1"}},
    {{"ПоказатьДанные", 1019, 1, true, "Данные:1010|Заголовок:3|НабоПараметров:1|[КакСписок]:1"}, &OutputGet, nullptr},
    {{"ФорматДаты", 1020, 3, false, ""}, &StringsGet, &StringsSet},
    {{"ФорматВремени", 1021, 3, false, ""}, &StringsGet, &StringsSet},
    {{"ЛевоеВыравнивание", 1022, 3, true, "Текст:3|Ширина:1|СимволЗаполнения:3"}, &StringsGet, nullptr},
    {{"ПравоеВыравнивание", 1023, 3, true, "Текст:3|Ширина:1|СимволЗаполнения:3"}, &StringsGet, nullptr},
    {{"СпециальныйНомер", 1024, 3, true, ":3|:1|:1"}, &StringsGet, nullptr},
    {{"Диалог", 1025, 1280, true, ""}, &OutputGet, nullptr},
    {{"AnsiToOEM", 1026, 3, true, ":3"}, &StringsGet, nullptr},
    {{"OEMToAnsi", 1027, 3, true, ":3"}, &StringsGet, nullptr},
    {{"Выполнить", 1028, 1, true, "ФайлПрограммы:3|ПараметрыКоманднойСтроки:3|ПараметрыПроцесса:1"}, &OutputGet, nullptr},
    {{"ФайлСуществует", 1029, 1, true, "ИмяФайла:3|[Размещение]:1"}, &FilesGet, nullptr},
    {{"КопироватьФайл", 1030, 0, true, "ФайлИсточник:3|ФайлНазначение:3|[Размещение]:1"}, &FilesGet, nullptr},
    {{"УдалитьФайл", 1031, 0, true, "ИмяФайла:3|[Размещение]:1"}, &FilesGet, nullptr},
    {{"ПереименоватьФайл", 1032, 0, true, "СтароеИмя:3|НовоеИмя:3|[Размещение]:1"}, &FilesGet, nullptr},
    {{"SysDir", 1033, 3, true, "[Размещение]:1"}, &FilesGet, nullptr},
    {{"WinDir", 1034, 3, true, "[Размещение]:1"}, &FilesGet, nullptr},
    {{"TmpDir", 1035, 3, true, "[Размещение]:1"}, &FilesGet, nullptr},
    {{"ОткрытьТранзакцию", 1036, 0, true, ""}},
    {{"ЗакрытьТранзакцию", 1037, 0, true, ""}},
    {{"ОтменитьТранзакцию", 1038, 0, true, ""}},
    {{"ВызватьОшибку", 1039, 0, true, "СтрокаОшибки:3"}},
    {{"ВозниклаОшибка", 1040, 1, true, ""}},
    {{"РедактироватьТекст", 1041, 1, true, "Заголовок:3|Текст:3|МаксимальнаяДлина:1"}, &OutputGet, nullptr},
    {{"БазаДанныхПроекта", 1042, 3, true, "НомерПодключения:1"}},
    {{"ОткрытьОкноВывода", 1043, 0, true, ""}, &OutputGet, nullptr},
    {{"ЗакрытьОкноВывода", 1044, 0, true, ""}, &OutputGet, nullptr},
    {{"ВывестиТекст", 1045, 0, true, "Значения ...:3"}, &OutputGet, nullptr},
    {{"ОчиститьОкноВывода", 1046, 0, true, ""}, &OutputGet, nullptr},
    {{"СохранитьОкноВывода", 1047, 0, true, "ИмяФайла:3"}, &OutputGet, nullptr},
    {{"ОкруглитьДробное", 1048, 2, true, "Значение:2"}, &StringsGet, nullptr},
    {{"ЦелаяЧасть", 1049, 2, true, "Значение:2"}, &StringsGet, nullptr},
    {{"ДробнаяЧасть", 1050, 2, true, "Значение:2"}, &StringsGet, nullptr},
    {{"ВыбратьФайл", 1051, 1, true, "ИмяФайла:3|Фильтр:3|[ПоказатьДиалогОткрытия = да]:1|ИндексФильтра:1"}, &OutputGet, nullptr},
    {{"МесяцВСтроку", 1052, 3, true, "НомерМесяца:1|[Падеж]:1"}, &StringsGet, nullptr},
    {{"СтрокаВМесяц", 1053, 1, true, "НазваниеМесяца:3"}, &StringsGet, nullptr},
    {{"НастройкаНаборовПараметров", 1054, 0, true, ""}, &OutputGet, nullptr},
    {{"ИзвлечьПутьФайла", 1055, 3, true, "ИмяФайла:3"}, &FilesGet, nullptr},
    {{"ИзвлечьРасширениеФайла", 1056, 3, true, "ИмяФайла:3"}, &FilesGet, nullptr},
    {{"ИзвлечьИмяФайла", 1057, 3, true, "ИмяФайла:3"}, &FilesGet, nullptr},
    {{"ИзменитьПутьФайла", 1058, 3, true, "ИмяФайла:3|НовыйПуть:3"}, &FilesGet, nullptr},
    {{"ИзменитьРасширениеФайла", 1059, 3, true, "ИмяФайла:3|НовоеРасширение:3"}, &FilesGet, nullptr},
    {{"Реестры", 1060, 1200, true, "Индекс:1|[ДляТекущегоПользователя = нет]:1"}},
    {{"ОткрытьЗапрос", 1061, 1010, true, "ТекстSQL:3"}},
    {{"АктивнаяСекция", 1062, 24045, true, ""}},
    {{"ВыводТекста", 1063, 1, false, ""}, &OutputGet, &OutputSet},
    {{"КодПоСимволу", 1064, 1, true, "Символ:3|[ЮниКод]:1"}, &StringsGet, nullptr},
    {{"СимволПоКоду", 1065, 3, true, "Код:1|[ЮниКод]:1"}, &StringsGet, nullptr},
    {{"ДобавитьДанныеВТаблицу", 1066, 0, true, "Источник:1010|Приемник:1150"}},
    {{"СоздатьСписокОбъектов", 1067, 1270, true, "Объекты ...:4"}},
    {{"НачатьИзмененияДанных", 1068, 1, true, "Соедининие:1"}},
    {{"ЗакончитьИзмененияДанных", 1069, 1, true, "Соедининие:1"}},
    {{"ПодключениеСуществует", 1070, 1, true, "Идентификатор:3"}},
    {{"СоздатьФайлИнициализации", 1071, 1290, true, "ИмяФайла:3"}},
    {{"НомерПодключения", 1072, 1, true, "Идентификатор:3|ВызватьОшибку:1"}},
    {{"ОткрытьКалькулятор", 1073, 0, true, ""}, &OutputGet, nullptr},
    {{"УникальноеЗначение", 1074, 1, true, "НомерПодключения:1|Идентификатор:3"}},
    {{"ЗаменитьТекст", 1075, 3, true, "Текст:3|Подстрока:3|НаЧтоЗаменить:3"}, &StringsGet, nullptr},
    {{"ВвестиТекст", 1076, 1, true, "Заголовок:3|Название:3|Текст:3"}, &OutputGet, nullptr},
    {{"СлучайноеЧисло", 1077, 2, true, "БазовоеЗначение:1"}, &StringsGet, nullptr},
    {{"ВставитьВСтроку", 1078, 0, true, "Подстрока:3|Строка:3|Позиция:1"}, &StringsGet, nullptr},
    {{"УдалитьИзСтроки", 1079, 0, true, "Строка:3|Позиция:1|Количество:1"}, &StringsGet, nullptr},
    {{"ТекущийКаталог", 1080, 3, false, "[НаКлиенте]:1"}, &FilesGet, &FilesSet},
    {{"ПроверитьКаталог", 1081, 1, true, "Каталог:3|СоздатьЕслиНет = да:1|[Размещение]:1"}, &FilesGet, nullptr},
    {{"ОбработатьФайлы", 1082, 0, true, "Каталог:3|МаскаФайла:3|ФункцияОбработки:1|Параметры:1|[Размещение]:1"}, &FilesGet, nullptr},
    {{"УбратьПробелы", 1083, 3, true, "Значение:3"}, &StringsGet, nullptr},
    {{"РазмерФайла", 1084, 1, true, "ИмяФайла:3|[Размещение]:1"}, &FilesGet, nullptr},
    {{"ДобавитьСсылкуНаОбъект", 1085, 0, true, "Объект:5"}},
    {{"УдалитьСсылкуНаОбъект", 1086, 0, true, "Объект:5"}},
    {{"ТекущийПользователь", 1087, 2420, true, ""}},
    {{"Программы", 1088, 1310, true, ""}},
    {{"ФайлМодуляПоИдентификатору", 1089, 3, true, "Идентификатор (CLSID):3"}},
    {{"ВремяРаботыСФайлом", 1090, 2, true, "ИмяФайла:3|КакоеВремя:1|[Размещение]:1"}, &FilesGet, nullptr},
    {{"КлассМодуляПоИмени", 1091, 3, true, "Имя:3|[ЯвляетсяСекцией=нет]:1"}},
    {{"МенеджерПрограмм", 1099, 1320, true, ""}},
    {{"СоздатьХранилище", 1100, 1330, true, "ИмяФайла:3|ТолькоЧтение:1"}},
    {{"ВыбратьИндексКартинки", 1101, 1, true, "Индекс:1"}},
    {{"СоздатьДиалогПараметров", 1102, 1280, true, ""}, &OutputGet, nullptr},
    {{"ТекстИндикатора", 1103, 3, false, ""}, &OutputGet, &OutputSet},
    {{"ВключитьСтатусПроекта", 1104, 0, true, "Текст:3"}, &OutputGet, nullptr},
    {{"ВыключитьСтатусПроекта", 1105, 0, true, ""}, &OutputGet, nullptr},
    {{"ТекущийРазработчик", 1106, 2430, true, ""}},
    {{"СистемноеСообщение", 1107, 1, true, "Сообщение:1|Параметр1:1|Параметр2:1"}, &OutputGet, nullptr},
    {{"ГлобальныйПараметрСистемы", 1108, 1, false, "Идентификатор:3"}},
    {{"ОбъектЗарегистрирован", 1109, 1, false, "Объекты ...:4"}},
    {{"УдалитьКаталог", 1110, 1, true, "Каталог:3|[Размещение]:1"}, &FilesGet, nullptr},
    {{"РежимОтладки", 1111, 1, false, ""}},
    {{"МониторИсполнения", 1112, 1, false, ""}},
    {{"МониторЗапросов", 1113, 1, false, ""}},
    {{"СоздатьУпакованныеДанные", 1114, 1360, true, "ИмяФайла:3|[Размещение]:1"}},
    {{"СоздатьСинтаксическийАнализатор", 1115, 1370, true, "Текст:3"}},
    {{"ОбработатьСобытие", 1116, 0, true, "ТипСобытия:1|Событие:1|Информация:1|[ДляАктивнойСекции = нет]:1"}},
    {{"ИспользуемаяПамять", 1117, 1160, true, ""}},
    {{"СоздатьПроцесс", 1118, 1380, true, ""}},
    {{"СоздатьПодключение", 1119, 1300, true, "Идентификатор:3|Параметры:1190"}},
    {{"ПолучитьСписокМодулей", 1120, 0, true, "Список:1270"}},
    {{"СекторОт", 1121, 1340, true, "Поле:1170"}},
    {{"СоздатьВременнуюПрограмму", 1122, 2001, true, "Индекс:1"}},
    {{"ВычислитьВыражение", 1123, 1, true, "Выражение:3|Значение:2|[Переменные]:1190"}, &StringsGet, nullptr},
    {{"МодульПоКлассу", 1124, 1390, true, "Класс:3"}},
    {{"ВерсияМодуля", 1125, 1, true, "Класс:3|[Конфигурация]:1"}},
    {{"СоздатьМодальныйДиалог", 1126, 1420, true, "Класс:3"}},
    {{"РазмерСтатическойПамяти", 1127, 1, true, ""}},
    {{"ЧислоПодключений", 1128, 1, true, ""}},
    {{"ГруппироватьВыборкиДанных", 1129, 1, true, "Данные:1160|Выборки:1160|Процесс:1380"}},
    {{"ВыбратьИзСписка", 1130, 1, true, "Источник:1190|Список:1190|ЗаголовокДиалога:3|ЗаголовокИсточника:3|ЗаголовокСписка:3"}, &OutputGet, nullptr},
    {{"УстановитьОбновления", 1131, 1, true, "Буфер:1180"}},
    {{"СравнитьСтроки", 1132, 1, true, "Строка1:3|Строка2:3|[БезУчетаРегистра = нет]:1"}, &StringsGet, nullptr},
    {{"СоздатьНовуюПрограмму", 1133, 2001, true, "Пользовательская:1"}},
    {{"Протоколировать", 1134, 0, true, "Текст:3|Признак:1|Время:2"}},
    {{"АтрибутыФайла", 1135, 1, false, "ИмяФайла:3|[Признак]:1|[Размещение]:1"}, &FilesGet, &FilesSet},
    {{"ОбщийБуферОбмена", 1136, 1180, true, ""}, &BuffersGet, nullptr},
    {{"ТекущаяПрограмма", 1137, 2001, true, ""}},
    {{"СоздатьСтруктурныйСписок", 1138, 1440, true, "Имя:3"}},
    {{"ПараметрКоманднойСтроки", 1139, 3, true, "Индекс:1|[Размещение]:1"}},
    {{"РазделительДробнойЧасти", 1140, 3, false, ""}, &StringsGet, &StringsSet},
    {{"ОсновноеПодключение", 1141, 1300, true, ""}},
    {{"КонфигурационноеПодключение", 1142, 1300, true, ""}},
    {{"НомерПроекта", 1143, 1, true, ""}},
    {{"ВерсияКонфигурации", 1144, 1, true, ""}},
    {{"РаботаВРежимеСервиса", 1145, 1, true, ""}},
    {{"СоздатьПроцессор", 1146, 1450, true, "[Программа]:2001"}},
    {{"ТекущийПроцесс", 1147, 1380, true, ""}},
    {{"ТекущийПроцессор", 1148, 1450, true, ""}},
    {{"ОбновитьОкноПроекта", 1149, 0, true, ""}, &OutputGet, nullptr},
    {{"СоздатьМенеджерЗапросов", 1150, 1490, true, "Подключение:1300"}},
    {{"РежимТонкогоКлиента", 1151, 1, true, ""}},
    {{"ПараметрыСессии", 1152, 1440, true, ""}, &NodesGet, nullptr},
    {{"СоздатьПараллельныйЗапрос", 1153, 1491, true, ""}, &SprayGlobalGet, nullptr},
    {{"ПолучитьВнешнийОбъект", 1154, 5, true, "Идентификатор:3|[Размещение]:1"}},
    {{"ПлатформаСервера", 1155, 3, true, ""}},
};

// ---- members of the object types
// Only the members whose handlers exist are listed, and the default members
// the compiler needs to know of; each family adds its own rows.
const TBuiltinMember DataMembers[] = {
    {"Следующий", 1014, 0, true, ""},
    {"Следующая", 1014, 0, true, ""},
    {"Следующее", 1014, 0, true, ""},
};
const TBuiltinMember FieldMembers[] = {
    {"КакСтрока", 1171, 3, false, "[РежимОтображения]:1"},
    {"КакЦелое", 1172, 1, false, ""},
    {"КакДробное", 1173, 2, false, "Увеличить:1"},
    {"КакФлаг", 1174, 1, false, ""},
    {"Данные", 1175, 1010, false, ""},
    {"Пустое", 1176, 1, true, ""},
    {"Очистить", 1177, 0, true, ""},
    {"Присвоить", 1178, 0, true, "Источник:1170"},
    {"Имя", 1179, 3, false, ""},
    {"Тип", 1180, 1, true, ""},
    {"Размер", 1181, 1, false, ""},
    {"ЗагрузитьИзБуфера", 1182, 0, true, ":1180"},
    {"СохранитьВБуфер", 1183, 0, true, ":1180"},
    {"Привязка", 1184, 1, false, ""},
    {"Метка", 1185, 3, false, ""},
    {"Ширина", 1186, 1, false, ""},
    {"Видимость", 1187, 1, false, ""},
    {"Текст", 1188, 3, false, ""},
    {"Информация", 1189, 3, false, ""},
    {"Модуль", 1190, 3, false, ""},
    {"Выравнивание", 1191, 1, false, ""},
    {"ТипОбъекта", 1192, 1, false, ""},
    {"Отображение", 1193, 1, false, ""},
    {"Параметр", 1194, 3, false, "Имя:3"},
    {"Фиксированное", 1195, 1, false, ""},
    {"Изменено", 1196, 1, false, ""},
    {"Вычисляемое", 1197, 1, false, ""},
    {"Колонка", 1198, 1171, true, "[Проверить]:1"},
    {"КакОбъект", 1199, 4, false, ""},
    {"Точность", 1200, 1, false, ""},
    {"Индекс", 1201, 1, true, ""},
};
const TBuiltinMember ColumnMembers[] = {
    {"Редактор", 1172, 1, false, ""},
    {"События", 1173, 1166, true, ""},
    {"Формат", 1174, 3, false, ""},
    {"Цвет", 1175, 1, false, ""},
    {"Стиль", 1176, 1, false, ""},
    {"Управление", 1177, 1, false, ""},
};
const TBuiltinMember FieldEventMembers[] = {
    {"Редактирование", 1167, 1, false, ""},
};
const TBuiltinMember PackedMembers[] = {
    {"ОткрытьБуфер", 1361, 0, true, "Буфер:1180|НеУдалятьБуферПриЗакрытии:1"},
};
const TBuiltinMember BufferMembers[] = {
    {"Позиция", 1181, 1, false, ""},
    {"Размер", 1182, 1, false, ""},
    {"Читать", 1183, 3, true, "Размер:1"},
    {"Записать", 1184, 1, true, "[Значения ...]:3"},
    {"СохранитьВФайл", 1185, 0, true, "ИмяФайла:3|[Размещение]:1"},
    {"ЗагрузитьИзФайла", 1186, 0, true, "ИмяФайла:3|[Размещение]:1|[ОбрезатьДоМб]:1"},
    {"КакЦелое", 1187, 1, false, ""},
    {"КакДробное", 1188, 2, false, ""},
    {"КакСтрока", 1190, 3, false, "[БезУказанияРазмера]:1"},
    {"КакФлаг", 1191, 1, false, ""},
    {"Символ", 1192, 3, false, "Позиция:1"},
    {"Найти", 1193, 1, true, "Буфер:1180"},
    {"ЗагрузитьИзБуфера", 1194, 0, true, "Буфер:1180|Количество:1"},
    {"СохранитьВБуфер", 1195, 0, true, "Буфер:1180|Количество:1"},
    {"ТекстBase64", 1196, 3, false, "[БезРазделителейСтрок]:1"},
};
const TBuiltinMember StaticMembers[] = {
    {"Закачать", 1161, 0, true, "Источник:1010|[Раскладка]:3|[Алгоритм]:1"},
    {"Группировать", 1162, 0, true, "Источник:1010|[Раскладка]:3"},
    {"Искать", 1163, 1, true, "[Значения...]:0"},
    {"Индекс", 1164, 3, false, ""},
    {"Ключ", 1165, 3, false, ""},
    {"СохранитьВБуфер", 1166, 0, true, "Буфер:1180|[Формат]:3|[Параметры]:1"},
    {"ЗагрузитьИзБуфера", 1167, 0, true, "Буфер:1180|[Формат]:3|[Параметры]:1"},
    {"УстановитьДиапазон", 1168, 1, true, "[Значения...]:0"},
    {"СнятьДиапазон", 1169, 0, true, ""},
    {"ДанныеИзменены", 1170, 1, true, ""},
    {"Очистить", 1171, 0, true, ""},
    {"ЗагрузитьИзРеестра", 1172, 0, true, "ИмяУзла:3|ИмяЗначения:3|[РеестрДанных = нет]:1"},
    {"СохранитьВРеестр", 1173, 0, true, "ИмяУзла:3|ИмяЗначения:3|[РеестрДанных = нет]:1"},
    {"НачальнаяГраница", 1174, 0, true, "[Значения...]:0"},
    {"КонечнаяГраница", 1175, 0, true, "[Значения...]:0"},
    {"ПрименитьОграничения", 1176, 1, true,
     "[ЧислоПолейДляНачальнойГраницы]:1|[ЧислоПолейДляКонечнойГраницы]:1"},
    {"НачатьПоиск", 1177, 0, true, ""},
    {"Найти", 1178, 1, true, "[ЧислоПолей]:1"},
    {"НайтиБлижайшее", 1179, 0, true, "[ЧислоПолей]:1"},
    {"Подключение", 1182, 1, false, ""},
    {"Параметр", 1183, 3, false, "Имя:3"},
    {"ДобавитьЗапись", 1184, 0, true, "Поля:3|Значения ...:0"},
    {"СуммаПоПолю", 1185, 2, true, "ИмяПоля:3"},
    {"ИмяФайла", 1186, 3, false, ""},
    {"НачатьУстановкуНачальнойГраницы", 1188, 0, true, ""},
    {"НачатьУстановкуКонечнойГраницы", 1189, 0, true, ""},
    {"ТочкаЗаписи", 1190, 2, false, ""},
    {"Хранилище", 1191, 1330, false, ""},
    {"Имя", 1192, 3, false, ""},
    {"Атрибуты", 1193, 1, false, ""},
    {"СохранитьИзменения", 1194, 0, true, ""},
    {"ОтменитьИзменения", 1195, 0, true, ""},
    {"СортировкаОбъектов", 1198, 1, false, ""},
    {"ЗагрузитьИзФайла", 1199, 0, true, "ИмяФайла:3|[Параметры]:1|[Размещение]:1"},
    {"СохранитьВФайл", 1200, 0, true, "ИмяФайла:3|[Параметры]:1|[Размещение]:1"},
    {"РазмерСтраницы", 1201, 1, false, ""},
    {"ОбъемПамяти", 1202, 1, true, ""},
    {"ТочноеСравнениеСтрок", 1206, 1, false, ""},
    {"Переоткрыть", 1207, 0, true, ""},
    {"XMLОписание", 1208, 4, false, "[ВыбранныеПоля]:3|[XMLУзел]:4"},
    {"ДобавитьПолеИзXML", 1209, 1170, true, "XMLУзел:4"},
    {"Группы", 1210, 3, false, "СвернутьГруппы=нет:1"},
    {"УровеньЗаписи", 1211, 1, true, ""},
    {"АтрибутыЗаписи", 1212, 1, false, ""},
    {"ЗаголовокГруппы", 1213, 3, true, ""},
    {"ПолеИзменено", 1214, 1, false, "ИменаПолей...:3"},
    {"ПоляИзменено", 1215, 1, false, "ИменаПолей...:3"},
    {"События", 1216, 1165, true, ""},
    {"Состояние", 1217, 3, false, ""},
    {"ПолучитьJSON", 1218, 3, true, "Заголовок:3"},
    {"УдалитьОбъект", 1219, 0, true, ""},
};
const TBuiltinMember StaticEventMembers[] = {
    {"ИзменениеЗаписи", 1166, 1, false, "Внешний = нет:1"},
    {"РасчетПолей", 1167, 1, false, "Внешний = нет:1"},
};
const TBuiltinMember ListMembers[] = {
    {"Стр", 1191, 3, false, "Индекс:1"},
    {"Количество", 1192, 1, true, ""},
    {"Добавить", 1193, 1, true, "Текст:3|Значение:1"},
    {"Вставить", 1194, 0, true, "Индекс:1|Текст:3|Значение:1"},
    {"Удалить", 1195, 0, true, "Индекс:1"},
    {"ЗагрузитьИзФайла", 1196, 0, true, "ИмяФайла:3|[Размещение]:1"},
    {"СохранитьВФайл", 1197, 0, true, "ИмяФайла:3|[Размещение]:1"},
    {"Текст", 1198, 3, false, ""},
    {"Значение", 1199, 1, false, "Индекс:1"},
    {"Очистить", 1200, 0, true, ""},
    {"ИндексСтроки", 1201, 1, true, "Текст:3"},
    {"ИндексЗначения", 1202, 1, true, "Значение:1"},
    {"Сортировать", 1203, 0, true, ""},
    {"ТекстЧерезЗапятую", 1204, 3, false, ""},
    {"Имя", 1205, 3, true, "Индекс:1"},
    {"Параметр", 1206, 3, false, "Имя:3"},
    {"ВыбратьЭлемент", 1207, 1, true, "Индекс:1|[Заголовок]:3"},
    {"Индекс", 1208, 1, false, "Признак:0"},
    {"Значение1", 1209, 1, false, "Индекс:1"},
    {"Значение2", 1210, 1, false, "Индекс:1"},
};
const TBuiltinMember NodeMembers[] = {
    {"Имя", 1441, 3, false, "Полное:1"},
    {"Узел", 1442, 1440, true, "Имя:3|СоздатьЕслиНет:1"},
    {"ЧислоУзлов", 1445, 1, true, ""},
    {"УдалитьУзел", 1451, 0, true, "Индекс:1"},
};
const TBuiltinMember RegistryMembers[] = {
    {"Узел", 1201, 1210, true, "Путь:3"},
};
const TBuiltinMember RegistryNodeMembers[] = {
    {"Значение", 1211, 1220, true, "Имя:3"},
};
const TBuiltinMember ParamListMembers[] = {
    {"Пункт", 1234, 1240, true, "Метка:3"},
};
const TBuiltinMember ObjectListMembers[] = {
    {"Пункт", 1272, 4, false, "Индекс:1"},
};
const TBuiltinMember SprayMembers[] = {
    {"ЗапуститьЗадачу", 1492, 1, true, "Настройка:1440"},
    {"ПроверитьЗадачу", 1493, 1, true, "[ВремяОжидания]:1"},
    {"УдалитьОбъект", 1494, 0, true, ""},
};
const TBuiltinMember RelationMembers[] = {
    {"Сектор", 1374, 1340, true, "ИмяИлиИндекс:0|[ВызватьОшибку]:1"},
};

// ---- object types, in the order they are declared
// Number, name, options, parent, default member, members, get and set
// handlers, where unserved numbers go, value objects, the class checked.
const TBuiltinType BuiltinTypeTable[] = {
    {1170, "Поле", 1, -1, 0, FieldMembers, &FieldGet, &FieldSet, 0, 0, false, &IsFieldObject},
    {1171, "Колонка", 0, -1, 0, ColumnMembers, &ColumnGet, &ColumnSet, 0, 0, false, &IsColumnObject},
    {1166, "СобытияПолей", 0, -1, 0, FieldEventMembers, &FieldEventsGet, &FieldEventsSet, 0, 0, false, &IsColumnObject},
    {1010, "Данные", 1, -1, 0, DataMembers},
    {1130, "Выборка", 1, 1010, 0, {}, nullptr, nullptr, 1010, 1010},
    {1140, "Процедура", 1, 1010, 0, {}, nullptr, nullptr, 1010, 1010},
    {1150, "Таблица", 1, 1010, 0, {}, nullptr, nullptr, 1010, 1010},
    // An assignment goes where the other derived types send theirs.
    {1360, "УпакованныеДанные", 1, 1010, 0, PackedMembers, &PackedGet, nullptr, 1010, 1010, false, &IsPackedObject},
    {1160, "СтатическиеДанные", 1, 1010, 0, StaticMembers, &StaticGet, &StaticSet, 1010, 1010, false, &IsStaticObject},
    {1165, "СобытияДанных", 0, -1, 0, StaticEventMembers, &StaticEventsGet, &StaticEventsSet, 0, 0, false,
     &IsStaticObject},
    {1180, "Буфер", 1, -1, 0, BufferMembers, &BufferGet, &BufferSet, 0, 0, false, &IsBufferObject},
    {1190, "Список", 1, -1, 1191, ListMembers, &ListGet, &ListSet, 0, 0, false, &IsListObject},
    {1440, "СтруктурныйСписок", 1, 1190, 0, NodeMembers, &NodeGet, &NodeSet, 1190, 1190, false, &IsNodeObject},
    {1477, "ПроизвольныеУзлы", 5, 1440, 0, {}, nullptr, nullptr, 1440, 1440, false, &IsNodeObject},
    {1200, "Реестр", 1, -1, 1201, RegistryMembers},
    {1210, "УзелРеестра", 1, -1, 1211, RegistryNodeMembers},
    {1220, "ЗначениеРеестра", 1},
    {1230, "СписокПараметров", 1, -1, 1234, ParamListMembers},
    {1280, "ДиалогПараметров", 1, 1230, 0, {}, nullptr, nullptr, 1230, 1230},
    {1240, "ДиалоговыйПараметр", 1},
    {1260, "ДиалоговаяКнопка", 1},
    {1250, "ПараметрЗапроса", 1},
    {1270, "СписокОбъектов", 1, -1, 1272, ObjectListMembers},
    {1290, "ФайлИнициализации", 1},
    {1300, "Подключение", 0, -1, 0, {}, nullptr, nullptr, 0, 0, true},
    // Transactions are read by the handler of connections.
    {1430, "Транзакция", 0, -1, 0, {}, nullptr, nullptr, 1300, 0, true},
    {1310, "ОбщиеФункции", 0, -1, 0, {}, &CommonProgramGet, nullptr, 0, 0, true},
    {1320, "МенеджерПрограмм", 0, -1, 0, {}, nullptr, nullptr, 0, 0, true},
    {1330, "Хранилище", 0},
    {1340, "Сектор", 0},
    {1350, "Отношение", 0, -1, 1374, RelationMembers},
    {1370, "СинтаксическийАнализатор", 0},
    {1380, "Процесс", 0},
    {1390, "Модуль", 0, -1, 0, {}, nullptr, nullptr, 0, 0, true},
    {1410, "АдаптерПоля", 0},
    {1400, "АдаптерДанных", 0},
    {1420, "МодальныйДиалог", 0},
    {1450, "Процессор", 0},
    {1460, "ПараметрПроцессора", 0},
    {1480, "ФункцияПрограммы", 0, -1, 0, {}, nullptr, nullptr, 0, 0, true},
    {1490, "МенеджерЗапросов", 1},
    {1491, "ПараллельныйЗапрос", 1, -1, 0, SprayMembers, &SprayGet, nullptr, 0, 0, false, &IsSprayObject},
    {1478, "КонтейнерДанных", 1},
};

constexpr Integer FirstGlobal = 1000;
constexpr Integer LastGlobal = 1155;
constexpr Integer LastType = 1491;

template <class Row, size_t Size>
std::array<const Row*, Size> IndexByNumber(std::span<const Row> rows, Integer first, Integer (*number)(const Row&)) {
  std::array<const Row*, Size> index{};
  for (const Row& row : rows) index[static_cast<size_t>(number(row) - first)] = &row;
  return index;
}

TAnsiStrings* NewParamList(const TBuiltinMember& member) {
  auto list = std::make_unique<TAnsiStrings>();
  for (const TBuiltinParam& param : BuiltinParams(member)) list->AddObjectValue(param.Name, param.Type);
  return list.release();
}

void MapMembers(std::span<const TBuiltinMember> members, const TMapIdentProc& mapIdent) {
  for (const TBuiltinMember& m : members) mapIdent(m.Name, m.Number, m.ResType, m.ReadOnly, NewParamList(m), nullptr);
}

}  // namespace

std::span<const TBuiltinGlobal> BuiltinGlobals() { return BuiltinGlobalTable; }

std::span<const TBuiltinType> BuiltinTypes() { return BuiltinTypeTable; }

const TBuiltinGlobal* FindBuiltinGlobal(Integer number) {
  static const auto index = IndexByNumber<TBuiltinGlobal, LastGlobal - FirstGlobal + 1>(
      BuiltinGlobals(), FirstGlobal, [](const TBuiltinGlobal& g) { return g.Decl.Number; });
  return number >= FirstGlobal && number <= LastGlobal ? index[static_cast<size_t>(number - FirstGlobal)] : nullptr;
}

const TBuiltinType* FindBuiltinType(Integer number) {
  static const auto index = IndexByNumber<TBuiltinType, LastType + 1>(
      BuiltinTypes(), 0, [](const TBuiltinType& t) { return static_cast<Integer>(t.Number); });
  return number > 0 && number <= LastType ? index[static_cast<size_t>(number)] : nullptr;
}

std::vector<TBuiltinParam> BuiltinParams(const TBuiltinMember& member) {
  std::vector<TBuiltinParam> params;
  const char* p = member.Params;
  while (p && *p) {
    const char* end = std::strchr(p, '|');
    if (!end) end = p + std::strlen(p);
    const std::string_view item(p, static_cast<size_t>(end - p));
    const size_t colon = item.rfind(':');
    TBuiltinParam param;
    param.Name = AnsiString(item.substr(0, colon));
    param.Type = std::atoi(AnsiString(item.substr(colon + 1)).c_str());
    if (param.Name.empty()) param.Name = UnnamedParam(static_cast<Integer>(params.size()));
    params.push_back(std::move(param));
    p = *end ? end + 1 : end;
  }
  return params;
}

void MapScriptIdentifiers(const TMapObjTypeProc& mapType, const TMapIdentProc& mapIdent) {
  mapType(AnsiString(), 0, -1, 0);
  for (const TBuiltinGlobal& g : BuiltinGlobals()) MapMembers({&g.Decl, 1}, mapIdent);
  for (const TBuiltinType& t : BuiltinTypes()) {
    mapType(t.Name, t.Number | (static_cast<Integer>(t.Options) << 16), t.Parent, t.DefProp);
    MapMembers(t.Members, mapIdent);
  }
}

}  // namespace qrv::abl
