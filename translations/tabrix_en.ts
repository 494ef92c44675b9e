<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="ru_RU">
<context>
    <name>Board_Session</name>
    <message>
        <source>Не удалось опознать устройство!</source>
        <translation>The device could not be identified!</translation>
    </message>
    <message>
        <source>Неверная версия устройства! Требуется прошивка R34+</source>
        <translation>Wrong device version! Firmware R34+ is required</translation>
    </message>
</context>
<context>
    <name>Brightness_Page</name>
    <message>
        <source>кривая яркости</source>
        <translation>the brightness curve</translation>
    </message>
    <message>
        <source>Автоматическая регулировка</source>
        <translation>Automatic control</translation>
    </message>
    <message>
        <source>Яркость :</source>
        <translation>Brightness :</translation>
    </message>
    <message>
        <source>Освещенность :</source>
        <translation>Illuminance :</translation>
    </message>
    <message>
        <source>Задержка переключения :</source>
        <translation>Switching delay :</translation>
    </message>
    <message>
        <source>с</source>
        <translation>s</translation>
    </message>
    <message>
        <source>Альтернативный алгоритм</source>
        <translation>Alternative algorithm</translation>
    </message>
    <message>
        <source>Линейная интерполяция</source>
        <translation>Linear interpolation</translation>
    </message>
    <message>
        <source>Плавность перехода :</source>
        <translation>Transition smoothness :</translation>
    </message>
    <message>
        <source>Время изменения яркости на 1%</source>
        <translation>Time to change the brightness by 1%</translation>
    </message>
    <message>
        <source>Применить</source>
        <translation>Apply</translation>
    </message>
    <message>
        <source>Текущие параметры</source>
        <translation>Current values</translation>
    </message>
    <message>
        <source>Ручная регулировка</source>
        <translation>Manual control</translation>
    </message>
</context>
<context>
    <name>Button_Table</name>
    <message>
        <source>название</source>
        <translation>name</translation>
    </message>
    <message>
        <source>комбинация</source>
        <translation>combination</translation>
    </message>
</context>
<context>
    <name>Buttons_Page</name>
    <message>
        <source>Действия кнопок не набраны: %1 (рабочий стол не успевает)</source>
        <translation>Button actions not typed: %1 (the desktop cannot keep up)</translation>
    </message>
    <message>
        <source>Шина CAN остановлена: обучение прервано. Строка не добавлена.</source>
        <translation>The CAN bus stopped: learning was interrupted. No row was added.</translation>
    </message>
    <message>
        <source>Плата не подключена: учиться не на чем.</source>
        <translation>The board is not connected: there is nothing to learn from.</translation>
    </message>
    <message>
        <source>Шина CAN не активна: включите её на вкладке «CAN 2.0» (Activate) и нажмите «Обучить» снова.</source>
        <translation>The CAN bus is not active: activate it on the &quot;CAN 2.0&quot; tab (Activate) and click &quot;Learn&quot; again.</translation>
    </message>
    <message>
        <source>Не трогайте кнопки руля ещё %1 с: программа запоминает, какие байты шины меняются сами (счётчики, контрольные суммы, датчики).</source>
        <translation>Leave the steering-wheel buttons alone for %1 s more: the tool notes which bytes of the bus change by themselves (counters, checksums, sensors).</translation>
    </message>
    <message>
        <source>Теперь нажмите кнопку руля, подержите её около секунды и отпустите. Ожидание ещё %1 с.</source>
        <translation>Now press the steering-wheel button, hold it for about a second and let it go. Waiting %1 s more.</translation>
    </message>
    <message>
        <source>новая кнопка</source>
        <translation>new button</translation>
    </message>
    <message>
        <source>ID %1   DATA ON %2   DATA OFF %3   (удержание %4 с, кадров %5)</source>
        <translation>ID %1   DATA ON %2   DATA OFF %3   (held %4 s, %5 frames)</translation>
    </message>
    <message>
        <source>Кнопка найдена. Нажмите «Принять», чтобы добавить строку, и дайте ей имя и действия.</source>
        <translation>Button found. Click &quot;Accept&quot; to add the row, then give it a name and actions.</translation>
    </message>
    <message>
        <source>Найдено кандидатов: %1, самый вероятный — первый. Выберите строку и нажмите «Принять».</source>
        <translation>Candidates found: %1, the most likely first. Choose a row and click &quot;Accept&quot;.</translation>
    </message>
    <message>
        <source>Нажатие было слишком коротким, чтобы байт кнопки принял устойчивое значение. Нажмите «Обучить» ещё раз и держите кнопку около секунды. Строка не добавлена.</source>
        <translation>The press was too short for the button&apos;s byte to take a steady value. Click &quot;Learn&quot; again and hold the button for about a second. No row was added.</translation>
    </message>
    <message>
        <source>Кнопка не найдена: ни один байт не принял при нажатии устойчивого значения, которое вернулось бы после отпускания. Строка не добавлена.</source>
        <translation>No button found: no byte took a steady value while pressed that went back on release. No row was added.</translation>
    </message>
    <message>
        <source>Подойдёт стартовый байт %1 (он общий для всех строк).</source>
        <translation>Start byte %1 would work (it is shared by all rows).</translation>
    </message>
    <message>
        <source>Ни один стартовый байт не подойдёт.</source>
        <translation>No start byte would work.</translation>
    </message>
    <message>
        <source>Кнопка меняет байт %1 кадра %2, а строки сравниваются со стартового байта %3: такая строка никогда не сработает. %4 Строка не добавлена.</source>
        <translation>The button changes byte %1 of frame %2, but rows are compared from start byte %3: such a row would never work. %4 No row was added.</translation>
    </message>
    <message>
        <source>В кадре %1 байт %2 меняется сам, а DATA ON со стартового байта %3 должен был бы покрыть его до байта кнопки %4: такая строка никогда не совпадёт. %5 Строка не добавлена.</source>
        <translation>In frame %1 byte %2 changes by itself, and DATA ON from start byte %3 would have to cover it up to the button&apos;s byte %4: such a row would never match. %5 No row was added.</translation>
    </message>
    <message>
        <source>Кадры %1 приходят только пока кнопка нажата, а в покое их нет: строку такой кнопки нечему отпустить (DATA OFF), она осталась бы нажатой. Строка не добавлена.</source>
        <translation>Frames %1 come only while the button is held and not at rest: nothing would release such a row (DATA OFF), it would stay pressed. No row was added.</translation>
    </message>
    <message>
        <source>Плата отключена: обучение прервано. Строка не добавлена.</source>
        <translation>The board was disconnected: learning was interrupted. No row was added.</translation>
    </message>
    <message>
        <source>Раскладка рабочего стола не набирает: %1</source>
        <translation>The desktop&apos;s layout cannot type: %1</translation>
    </message>
    <message>
        <source>config.ini: key_typing_way=%1 не известен, способ выбран по сеансу</source>
        <translation>config.ini: key_typing_way=%1 is not known; the way was chosen from the session</translation>
    </message>
    <message>
        <source>Действия кнопок не набираются: способа «%1» из config.ini (key_typing_way) в этом сеансе нет</source>
        <translation>Button actions are not typed: this session has no “%1”, the way config.ini (key_typing_way) names</translation>
    </message>
    <message>
        <source>Действия кнопок не набираются: в этом сеансе нечем нажимать клавиши. Установите правило udev для /dev/uinput (см. README)</source>
        <translation>Button actions are not typed: this session offers no way to press keys. Install the udev rule for /dev/uinput (see the README)</translation>
    </message>
    <message>
        <source>X11 (XTest)</source>
        <translation>X11 (XTest)</translation>
    </message>
    <message>
        <source>виртуальная клавиатура Wayland</source>
        <translation>Wayland virtual keyboard</translation>
    </message>
    <message>
        <source>удалённый рабочий стол GNOME (Mutter)</source>
        <translation>GNOME remote desktop (Mutter)</translation>
    </message>
    <message>
        <source>виртуальная клавиатура ядра (uinput)</source>
        <translation>kernel virtual keyboard (uinput)</translation>
    </message>
    <message>
        <source>нет</source>
        <translation>none</translation>
    </message>
    <message>
        <source>так задано в config.ini (key_typing_way)</source>
        <translation>as config.ini says (key_typing_way)</translation>
    </message>
    <message>
        <source>способа из config.ini (key_typing_way) в этом сеансе нет</source>
        <translation>this session lacks the way config.ini names (key_typing_way)</translation>
    </message>
    <message>
        <source>сеанс X11</source>
        <translation>X11 session</translation>
    </message>
    <message>
        <source>композитор Wayland предлагает виртуальную клавиатуру</source>
        <translation>the Wayland compositor offers a virtual keyboard</translation>
    </message>
    <message>
        <source>сеанс GNOME на Wayland</source>
        <translation>GNOME on Wayland</translation>
    </message>
    <message>
        <source>у сеанса нет своего способа, /dev/uinput открывается</source>
        <translation>the session has no way of its own; /dev/uinput opens</translation>
    </message>
    <message>
        <source>только в окна X11 через Xwayland: композитор не предлагает виртуальную клавиатуру, /dev/uinput не открывается (%1)</source>
        <translation>into X11 windows only, through Xwayland: the compositor offers no virtual keyboard, /dev/uinput does not open (%1)</translation>
    </message>
    <message>
        <source>нет X11, композитор не предлагает виртуальную клавиатуру, /dev/uinput не открывается (%1)</source>
        <translation>no X11, the compositor offers no virtual keyboard, /dev/uinput does not open (%1)</translation>
    </message>
    <message>
        <source>Нажатия клавиш: %1 — %2</source>
        <translation>Key strokes: %1 — %2</translation>
    </message>
    <message>
        <source>Горячие клавиши: регистрируются при первом подключении платы</source>
        <translation>Hot keys: registered when the board first connects</translation>
    </message>
    <message>
        <source>Горячие клавиши: X11</source>
        <translation>Hot keys: X11</translation>
    </message>
    <message>
        <source>Горячие клавиши: запрос к порталу рабочего стола</source>
        <translation>Hot keys: asking the desktop portal</translation>
    </message>
    <message>
        <source>Горячие клавиши: портал GlobalShortcuts рабочего стола (клавиши меняются в его настройках)</source>
        <translation>Hot keys: the desktop&apos;s GlobalShortcuts portal (its settings change the keys)</translation>
    </message>
    <message>
        <source>Горячие клавиши: только пока в фокусе окно X11 (Xwayland); назначьте в настройках сочетаний клавиш рабочего стола команды tabrix --action volume-up, volume-down, subwoofer-up, subwoofer-down, hard-mute (см. README)</source>
        <translation>Hot keys: only while an X11 window has the focus (Xwayland); bind the commands tabrix --action volume-up, volume-down, subwoofer-up, subwoofer-down, hard-mute in the desktop&apos;s keyboard shortcut settings (see the README)</translation>
    </message>
    <message>
        <source>Горячие клавиши: нет; назначьте в настройках сочетаний клавиш рабочего стола команды tabrix --action volume-up, volume-down, subwoofer-up, subwoofer-down, hard-mute (см. README)</source>
        <translation>Hot keys: none; bind the commands tabrix --action volume-up, volume-down, subwoofer-up, subwoofer-down, hard-mute in the desktop&apos;s keyboard shortcut settings (see the README)</translation>
    </message>
    <message>
        <source>Действие: клавиши для набора (текст, {ENTER}, ^{UP}, +{TAB}, !{F4}…) или команда целиком:
{SndAmp_VOL_UP}, {SndAmp_VOL_DOWN} — громкость платы;
{Player_PLAY_PAUSE}, {Player_NEXT}, {Player_PREVIOUS}, {Player_STOP} — медиапроигрыватель (MPRIS): играющий, иначе последний изменивший состояние</source>
        <translation>Action: keys to type (text, {ENTER}, ^{UP}, +{TAB}, !{F4}…) or a whole command:
{SndAmp_VOL_UP}, {SndAmp_VOL_DOWN}: the board&apos;s volume;
{Player_PLAY_PAUSE}, {Player_NEXT}, {Player_PREVIOUS}, {Player_STOP}: the media player (MPRIS): the one playing, else the one whose state changed last</translation>
    </message>
    <message>
        <source>Проигрыватель %1 не выполнил команду: %2</source>
        <translation>Player %1 did not carry out the command: %2</translation>
    </message>
    <message>
        <source>Нет медиапроигрывателя, который выполнит %1</source>
        <translation>No media player to carry out %1</translation>
    </message>
    <message>
        <source>Кнопку руля нажали, пока программа слушала шину в покое. Оставьте руль в покое: отсчёт начат заново, ещё %1 с.</source>
        <translation>A wheel button was pressed while the program listened to the bus at rest. Leave the wheel alone: the count has started again, %1 s more.</translation>
    </message>
    <message>
        <source>Строки даны для действующего стартового байта %1; байт %2 из поля вступит в силу при «Сохранить настройки».</source>
        <translation>The rows are for the start byte in force, %1; byte %2 from the box takes effect at “Save settings”.</translation>
    </message>
    <message>
        <source>Название</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>ID</source>
        <translation>ID</translation>
    </message>
    <message>
        <source>DATA ON</source>
        <translation>DATA ON</translation>
    </message>
    <message>
        <source>DATA OFF</source>
        <translation>DATA OFF</translation>
    </message>
    <message>
        <source>Короткое</source>
        <translation>Short</translation>
    </message>
    <message>
        <source>Двойное</source>
        <translation>Double</translation>
    </message>
    <message>
        <source>Длинное</source>
        <translation>Long</translation>
    </message>
    <message>
        <source>Повторение</source>
        <translation>Repeat</translation>
    </message>
    <message>
        <source>Добавить</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>Найти кнопку руля на шине и предложить для неё строку</source>
        <translation>Find a steering-wheel button on the bus and propose a row for it</translation>
    </message>
    <message>
        <source>Обучить</source>
        <translation>Learn</translation>
    </message>
    <message>
        <source>Удалить</source>
        <translation>Remove</translation>
    </message>
    <message>
        <source>Обучение</source>
        <translation>Learning</translation>
    </message>
    <message>
        <source>Принять</source>
        <translation>Accept</translation>
    </message>
    <message>
        <source>Отмена</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Настройки</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>Задержка двойного нажатия :</source>
        <translation>Double press delay :</translation>
    </message>
    <message>
        <source>Задержка длинного нажатия :</source>
        <translation>Long press delay :</translation>
    </message>
    <message>
        <source>Стартовый байт: </source>
        <translation>Start byte: </translation>
    </message>
    <message>
        <source>Имитация магнитолы</source>
        <translation>Head unit emulation</translation>
    </message>
    <message>
        <source>Режим</source>
        <translation>Mode</translation>
    </message>
    <message>
        <source>Generic</source>
        <translation>Generic</translation>
    </message>
    <message>
        <source>Volkswagen</source>
        <translation>Volkswagen</translation>
    </message>
    <message>
        <source>Opel</source>
        <translation>Opel</translation>
    </message>
    <message>
        <source>Volvo</source>
        <translation>Volvo</translation>
    </message>
    <message>
        <source>Не понято, не будет набрано: %1</source>
        <translation>Not understood, will not be typed: %1</translation>
    </message>
    <message>
        <source>В действии не понято и не набрано: %1</source>
        <translation>Not understood in the action and not typed: %1</translation>
    </message>
    <message>
        <source>устройства /dev/uinput нет (модуль ядра uinput не загружен)</source>
        <translation>there is no /dev/uinput device (the uinput kernel module is not loaded)</translation>
    </message>
    <message>
        <source>/dev/uinput не открывается (%1)</source>
        <translation>/dev/uinput does not open (%1)</translation>
    </message>
    <message>
        <source>Действия кнопок не набираются: Mutter ушёл с сессионной шины; набор вернётся вместе с ним</source>
        <translation>Button actions are not typed: Mutter left the session bus; typing comes back with it</translation>
    </message>
    <message>
        <source>Действия кнопок не набираются: композитор Wayland закрыл соединение; набор вернётся вместе с ним</source>
        <translation>Button actions are not typed: the Wayland compositor closed the connection; typing comes back with it</translation>
    </message>
    <message>
        <source>Действия кнопок не набираются: %1</source>
        <translation>Button actions are not typed: %1</translation>
    </message>
    <message>
        <source>способ из config.ini (key_typing_way): %1</source>
        <translation>the way from config.ini (key_typing_way): %1</translation>
    </message>
    <message>
        <source>сейчас недоступно: Mutter ушёл с сессионной шины</source>
        <translation>unavailable now: Mutter left the session bus</translation>
    </message>
    <message>
        <source>сейчас недоступно: композитор закрыл соединение</source>
        <translation>unavailable now: the compositor closed the connection</translation>
    </message>
</context>
<context>
    <name>Can_Analysis_Page</name>
    <message>
        <source>Кадров вне таблицы: %1</source>
        <translation>Frames outside the table: %1</translation>
    </message>
    <message>
        <source>Таблица вмещает до %1 строк; кадры остальных идентификаторов только считаются.</source>
        <translation>The table holds up to %1 rows; frames of further identifiers are only counted.</translation>
    </message>
    <message>
        <source>Забыть все строки и отметки и начать заново</source>
        <translation>Forget every row and mark and start afresh</translation>
    </message>
    <message>
        <source>Очистить</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>Отметить как шум байты, менявшиеся за последние 3 с: они больше не подсвечиваются</source>
        <translation>Mark as noise the bytes that changed in the last 3 s: they are no longer highlighted</translation>
    </message>
    <message>
        <source>Запомнить шум</source>
        <translation>Mark noise</translation>
    </message>
    <message>
        <source>Снять все отметки шума</source>
        <translation>Clear every noise mark</translation>
    </message>
    <message>
        <source>Сбросить</source>
        <translation>Reset marks</translation>
    </message>
    <message>
        <source>Показывать только строки, в которых байт вне шума изменился после отметки или сброса шума</source>
        <translation>Show only the rows in which a byte outside the noise changed after the noise was marked or the marks were reset</translation>
    </message>
    <message>
        <source>Только изменения вне шума</source>
        <translation>Only changes outside noise</translation>
    </message>
</context>
<context>
    <name>Can_Bus</name>
    <message>
        <source>Очередь отправки полна: не отправлено текстов: %1</source>
        <translation>Send queue full: texts not sent: %1</translation>
    </message>
    <message>
        <source>плата не приняла кадров: %1</source>
        <translation>frames the board did not take: %1</translation>
    </message>
    <message>
        <source>DLC не от 0 до 8: %1</source>
        <translation>DLC not 0 to 8: %1</translation>
    </message>
    <message>
        <source>DLC не число: %1</source>
        <translation>DLC not a number: %1</translation>
    </message>
    <message>
        <source>стандартный идентификатор шире 11 бит: %1</source>
        <translation>standard identifier wider than 11 bits: %1</translation>
    </message>
    <message>
        <source>расширенный идентификатор шире 29 бит: %1</source>
        <translation>extended identifier wider than 29 bits: %1</translation>
    </message>
    <message>
        <source>идентификатор не читается: %1</source>
        <translation>identifier unreadable: %1</translation>
    </message>
    <message>
        <source>%1: пропущено строк: %2 (%3)</source>
        <translation>%1: lines skipped: %2 (%3)</translation>
    </message>
    <message>
        <source>Mass Send</source>
        <translation>Mass Send</translation>
    </message>
    <message>
        <source>Таймер %1</source>
        <translation>Timer %1</translation>
    </message>
    <message>
        <source>Триггеры</source>
        <translation>Triggers</translation>
    </message>
    <message>
        <source>Текст дисплея</source>
        <translation>Display text</translation>
    </message>
    <message>
        <source>Журнал CAN не пишется: %1</source>
        <translation>CAN log not written: %1</translation>
    </message>
    <message>
        <source>Mass Send: строк в очереди: %1</source>
        <translation>Mass Send: lines waiting: %1</translation>
    </message>
    <message>
        <source>Кадры, ждавшие в плате до подключения, не запускают действий: %1</source>
        <translation>Frames that waited in the board before the connection run no action: %1</translation>
    </message>
</context>
<context>
    <name>Can_Database</name>
    <message>
        <source>сообщение не читается</source>
        <translation>message cannot be read</translation>
    </message>
    <message>
        <source>идентификатор %1 шире 11 бит без отметки расширенного</source>
        <translation>identifier %1 is wider than 11 bits without the extended mark</translation>
    </message>
    <message>
        <source>сообщение %1 уже описано</source>
        <translation>message %1 is described already</translation>
    </message>
    <message>
        <source>сигнал вне сообщения</source>
        <translation>signal outside a message</translation>
    </message>
    <message>
        <source>сигнал не читается</source>
        <translation>signal cannot be read</translation>
    </message>
    <message>
        <source>сигнал %1: число не читается</source>
        <translation>signal %1: a number cannot be read</translation>
    </message>
    <message>
        <source>сигнал %1: длина %2 бит не от 1 до 64</source>
        <translation>signal %1: a length of %2 bits is not 1 to 64</translation>
    </message>
    <message>
        <source>сигнал %1: множитель 0</source>
        <translation>signal %1: factor 0</translation>
    </message>
    <message>
        <source>нет сообщения %1</source>
        <translation>no message %1</translation>
    </message>
    <message>
        <source>нет сигнала %1 в сообщении %2</source>
        <translation>no signal %1 in message %2</translation>
    </message>
    <message>
        <source>таблица значений не читается</source>
        <translation>value table cannot be read</translation>
    </message>
    <message>
        <source>тип значения не читается</source>
        <translation>value type cannot be read</translation>
    </message>
    <message>
        <source>сигнал %1: %2 бит для числа с плавающей точкой</source>
        <translation>signal %1: %2 bits for a floating-point number</translation>
    </message>
    <message>
        <source>комментарий не читается</source>
        <translation>comment cannot be read</translation>
    </message>
    <message>
        <source>мультиплексирование не читается</source>
        <translation>multiplexing cannot be read</translation>
    </message>
    <message>
        <source>сообщение %1: сигнал %2 выходит за его %3 байт</source>
        <translation>message %1: signal %2 lies outside its %3 bytes</translation>
    </message>
    <message>
        <source>сообщение %1: сигналы %2 и %3 занимают одни биты</source>
        <translation>message %1: signals %2 and %3 take the same bits</translation>
    </message>
</context>
<context>
    <name>Can_Hardware_Page</name>
    <message>
        <source>Filter </source>
        <translation>Filter </translation>
    </message>
    <message>
        <source>Нет верной строки кадра: триггер не записан.</source>
        <translation>No valid frame line: the trigger was not written.</translation>
    </message>
    <message>
        <source>Нет ни одной верной строки кадра: таймер не записан.</source>
        <translation>Not one valid frame line: the timer was not written.</translation>
    </message>
    <message>
        <source>Фильтры не прочитаны с платы: запись недоступна до следующего подключения.</source>
        <translation>The filters were not read from the board: they cannot be written until the next connection.</translation>
    </message>
    <message>
        <source>аппаратные триггеры</source>
        <translation>the hardware triggers</translation>
    </message>
    <message>
        <source>аппаратный триггер %1</source>
        <translation>hardware trigger %1</translation>
    </message>
    <message>
        <source>аппаратные таймеры</source>
        <translation>the hardware timers</translation>
    </message>
    <message>
        <source>аппаратный таймер %1</source>
        <translation>hardware timer %1</translation>
    </message>
    <message>
        <source>фильтры</source>
        <translation>the filters</translation>
    </message>
    <message>
        <source>фильтры %1–%2</source>
        <translation>filters %1–%2</translation>
    </message>
    <message>
        <source>Filters</source>
        <translation>Filters</translation>
    </message>
    <message>
        <source>Enabled</source>
        <translation>Enabled</translation>
    </message>
    <message>
        <source>STD ID :</source>
        <translation>STD ID :</translation>
    </message>
    <message>
        <source>STD ID MASK :</source>
        <translation>STD ID MASK :</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>Apply</translation>
    </message>
    <message>
        <source>Hardware Timer 1</source>
        <translation>Hardware Timer 1</translation>
    </message>
    <message>
        <source>Interval, ms :</source>
        <translation>Interval, ms :</translation>
    </message>
    <message>
        <source>Messages to Send</source>
        <translation>Messages to Send</translation>
    </message>
    <message>
        <source>ID: STD=0x439   RTR: DATA   DLC: 6   DATA: 0xb 0x1 0x0 0x0 0x0 0x0</source>
        <translation>ID: STD=0x439   RTR: DATA   DLC: 6   DATA: 0xb 0x1 0x0 0x0 0x0 0x0</translation>
    </message>
    <message>
        <source>Hardware Timer 2</source>
        <translation>Hardware Timer 2</translation>
    </message>
    <message>
        <source>Применить</source>
        <translation>Apply</translation>
    </message>
    <message>
        <source>Hardware Trigger 1</source>
        <translation>Hardware Trigger 1</translation>
    </message>
    <message>
        <source>Recieved Message</source>
        <translation>Received Message</translation>
    </message>
    <message>
        <source>Message to Send</source>
        <translation>Message to Send</translation>
    </message>
    <message>
        <source>Hardware Trigger 2</source>
        <translation>Hardware Trigger 2</translation>
    </message>
</context>
<context>
    <name>Can_Monitor_Page</name>
    <message>
        <source>Activate</source>
        <translation>Activate</translation>
    </message>
    <message>
        <source>Deactivate</source>
        <translation>Deactivate</translation>
    </message>
    <message>
        <source>Кадров вне списков: %1</source>
        <translation>Frames outside the lists: %1</translation>
    </message>
    <message>
        <source>Списки Known и Blocked вмещают до %1 идентификаторов каждый; кадры остальных показываются, пишутся в журнал и пересылаются, но в списки не попадают.</source>
        <translation>The Known and Blocked lists hold up to %1 identifiers each; frames of other identifiers are shown, logged and forwarded but do not enter the lists.</translation>
    </message>
    <message>
        <source>Не отправлено по UDP: %1</source>
        <translation>Not sent over UDP: %1</translation>
    </message>
    <message>
        <source>Датаграммы, которые система не приняла к отправке на порт %1.</source>
        <translation>Datagrams the system did not accept for sending to port %1.</translation>
    </message>
    <message>
        <source>Send Message: идентификатор шире %1 бит, кадр не отправлен</source>
        <translation>Send Message: identifier wider than %1 bits, frame not sent</translation>
    </message>
    <message>
        <source>Мост: адрес «%1» не распознан</source>
        <translation>Bridge: address “%1” not understood</translation>
    </message>
    <message>
        <source>Мост: порт %1 не открыт (%2)</source>
        <translation>Bridge: port %1 not opened (%2)</translation>
    </message>
    <message>
        <source>Слушает %1, клиентов: %2</source>
        <translation>Listening on %1, clients: %2</translation>
    </message>
    <message>
        <source>, потеряно кадров: %1</source>
        <translation>, frames lost: %1</translation>
    </message>
    <message>
        <source>, отключено клиентов: %1</source>
        <translation>, clients dropped: %1</translation>
    </message>
    <message>
        <source>Setup</source>
        <translation>Setup</translation>
    </message>
    <message>
        <source>Mode :</source>
        <translation>Mode :</translation>
    </message>
    <message>
        <source>Normal</source>
        <translation>Normal</translation>
    </message>
    <message>
        <source>LoopBack</source>
        <translation>LoopBack</translation>
    </message>
    <message>
        <source>Silent</source>
        <translation>Silent</translation>
    </message>
    <message>
        <source>Silent LoopBack</source>
        <translation>Silent LoopBack</translation>
    </message>
    <message>
        <source>Prescaler :</source>
        <translation>Prescaler :</translation>
    </message>
    <message>
        <source>Speed :</source>
        <translation>Speed :</translation>
    </message>
    <message>
        <source>100.0 kbit/s</source>
        <translation>100.0 kbit/s</translation>
    </message>
    <message>
        <source>Время :</source>
        <translation>Time :</translation>
    </message>
    <message>
        <source> мс</source>
        <translation> ms</translation>
    </message>
    <message>
        <source>Scan</source>
        <translation>Scan</translation>
    </message>
    <message>
        <source>CAN Status :</source>
        <translation>CAN Status :</translation>
    </message>
    <message>
        <source>NON ACTIVE</source>
        <translation>NON ACTIVE</translation>
    </message>
    <message>
        <source>ID Filtering</source>
        <translation>ID Filtering</translation>
    </message>
    <message>
        <source>Known</source>
        <translation>Known</translation>
    </message>
    <message>
        <source>Blocked</source>
        <translation>Blocked</translation>
    </message>
    <message>
        <source>&gt;&gt;</source>
        <translation>&gt;&gt;</translation>
    </message>
    <message>
        <source>&gt;</source>
        <translation>&gt;</translation>
    </message>
    <message>
        <source>&lt;</source>
        <translation>&lt;</translation>
    </message>
    <message>
        <source>&lt;&lt;</source>
        <translation>&lt;&lt;</translation>
    </message>
    <message>
        <source>Recieved Messages</source>
        <translation>Received Messages</translation>
    </message>
    <message>
        <source>One Line</source>
        <translation>One Line</translation>
    </message>
    <message>
        <source>Write Log</source>
        <translation>Write Log</translation>
    </message>
    <message>
        <source>udp send</source>
        <translation>udp send</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>MAX messages :</source>
        <translation>MAX messages :</translation>
    </message>
    <message>
        <source>0</source>
        <translation>0</translation>
    </message>
    <message>
        <source>USB Poll Time :</source>
        <translation>USB Poll Time :</translation>
    </message>
    <message>
        <source>Шина платы для программ CAN в Linux (протокол socketcand, шина can0)</source>
        <translation>The board&apos;s bus for Linux CAN tools (socketcand protocol, bus can0)</translation>
    </message>
    <message>
        <source>Bridge</source>
        <translation>Bridge</translation>
    </message>
    <message>
        <source>Mass Send</source>
        <translation>Mass Send</translation>
    </message>
    <message>
        <source>Send</source>
        <translation>Send</translation>
    </message>
    <message>
        <source>Send Message</source>
        <translation>Send Message</translation>
    </message>
    <message>
        <source>ID :</source>
        <translation>ID :</translation>
    </message>
    <message>
        <source>0x661</source>
        <translation>0x661</translation>
    </message>
    <message>
        <source>DLC :</source>
        <translation>DLC :</translation>
    </message>
    <message>
        <source>ID Type</source>
        <translation>ID Type</translation>
    </message>
    <message>
        <source>STD ID</source>
        <translation>STD ID</translation>
    </message>
    <message>
        <source>EXT ID</source>
        <translation>EXT ID</translation>
    </message>
    <message>
        <source>RTR</source>
        <translation>RTR</translation>
    </message>
    <message>
        <source>DATA</source>
        <translation>DATA</translation>
    </message>
    <message>
        <source>REMOTE</source>
        <translation>REMOTE</translation>
    </message>
    <message>
        <source>DATA :</source>
        <translation>DATA :</translation>
    </message>
    <message>
        <source>0x83</source>
        <translation>0x83</translation>
    </message>
    <message>
        <source>0x0</source>
        <translation>0x0</translation>
    </message>
</context>
<context>
    <name>Can_Tools_Page</name>
    <message>
        <source>%1: текст не отправлен: в строке %2 байт %3, кадр вмещает %4</source>
        <translation>%1: text not sent: line %2 holds %3 bytes, a frame takes %4</translation>
    </message>
    <message>
        <source>Text</source>
        <translation>Text</translation>
    </message>
    <message>
        <source>0x09 0x00 0x60 0x09 0x00 0x00 0x00
0x00 0x00 0x6e 0x00 0x5b 0x00 0x61
0x0a 0x00 0x00 0x00 0x00 0x47 0x00
0x46 0x4d 0xa0 0x31 0x61 0x07 0x02

0x00 0x00 0x00 0x00 0x00 0x02 0x61
0x0e 0x11 0x00 0x37 0x00 0x1e 0x00
0x2a 0xa0 0x41 0x42 0x54 0x4f 0xa0
0x2a 0x08
</source>
        <translation>0x09 0x00 0x60 0x09 0x00 0x00 0x00
0x00 0x00 0x6e 0x00 0x5b 0x00 0x61
0x0a 0x00 0x00 0x00 0x00 0x47 0x00
0x46 0x4d 0xa0 0x31 0x61 0x07 0x02

0x00 0x00 0x00 0x00 0x00 0x02 0x61
0x0e 0x11 0x00 0x37 0x00 0x1e 0x00
0x2a 0xa0 0x41 0x42 0x54 0x4f 0xa0
0x2a 0x08
</translation>
    </message>
    <message>
        <source>Send</source>
        <translation>Send</translation>
    </message>
    <message>
        <source>INvisible</source>
        <translation>INvisible</translation>
    </message>
    <message>
        <source>Text 1</source>
        <translation>Text 1</translation>
    </message>
    <message>
        <source>Text 2</source>
        <translation>Text 2</translation>
    </message>
    <message>
        <source>0x09 0x00 0x60 0x09 0x00 0x00 0x00
0x00 0x00 0x6e 0x00 0x5b 0x00 0x61
0x0a 0x00 0x00 0x00 0x00 0x47 0x00
0x46 0x4d 0xa0 0x31 0x61 0x07 0x02</source>
        <translation>0x09 0x00 0x60 0x09 0x00 0x00 0x00
0x00 0x00 0x6e 0x00 0x5b 0x00 0x61
0x0a 0x00 0x00 0x00 0x00 0x47 0x00
0x46 0x4d 0xa0 0x31 0x61 0x07 0x02</translation>
    </message>
    <message>
        <source>0x00 0x00 0x00 0x00 0x00 0x02 0x61
0x0e 0x11 0x00 0x37 0x00 0x1e 0x00
0x2a 0xa0 0x41 0x42 0x54 0x4f 0xa0
0x2a 0x08</source>
        <translation>0x00 0x00 0x00 0x00 0x00 0x02 0x61
0x0e 0x11 0x00 0x37 0x00 0x1e 0x00
0x2a 0xa0 0x41 0x42 0x54 0x4f 0xa0
0x2a 0x08</translation>
    </message>
    <message>
        <source>Double Send</source>
        <translation>Double Send</translation>
    </message>
    <message>
        <source>Timer 1</source>
        <translation>Timer 1</translation>
    </message>
    <message>
        <source>Enabled</source>
        <translation>Enabled</translation>
    </message>
    <message>
        <source>Interval, ms :</source>
        <translation>Interval, ms :</translation>
    </message>
    <message>
        <source>ID: STD=0x439   RTR: DATA   DLC: 6   DATA: 0xb 0x1 0x0 0x0 0x0 0x0</source>
        <translation>ID: STD=0x439   RTR: DATA   DLC: 6   DATA: 0xb 0x1 0x0 0x0 0x0 0x0</translation>
    </message>
    <message>
        <source>Timer 2</source>
        <translation>Timer 2</translation>
    </message>
    <message>
        <source>ID: STD=0x661   RTR: DATA   DLC: 8   DATA: 0x80 0x0 0x0 0x0 0x0 0x0 0x0 0x0</source>
        <translation>ID: STD=0x661   RTR: DATA   DLC: 8   DATA: 0x80 0x0 0x0 0x0 0x0 0x0 0x0 0x0</translation>
    </message>
    <message>
        <source>Timer 3</source>
        <translation>Timer 3</translation>
    </message>
    <message>
        <source>Options</source>
        <translation>Options</translation>
    </message>
    <message>
        <source>Triggers Enabled</source>
        <translation>Triggers Enabled</translation>
    </message>
    <message>
        <source>Trigger Send</source>
        <translation>Trigger Send</translation>
    </message>
    <message>
        <source>Triggers</source>
        <translation>Triggers</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>Del</source>
        <translation>Del</translation>
    </message>
    <message>
        <source>One Shot</source>
        <translation>One Shot</translation>
    </message>
    <message>
        <source>Recieved Message</source>
        <translation>Received Message</translation>
    </message>
    <message>
        <source>Message to Send</source>
        <translation>Message to Send</translation>
    </message>
    <message>
        <source>Enable All One Shots</source>
        <translation>Enable All One Shots</translation>
    </message>
</context>
<context>
    <name>Curve_Plot</name>
    <message>
        <source>Кривая яркости: освещенность по горизонтали, яркость по вертикали</source>
        <translation>Brightness curve: illuminance across, brightness up</translation>
    </message>
</context>
<context>
    <name>Dbus_Face</name>
    <message>
        <source>имя %1 занято другой программой</source>
        <translation>the name %1 is held by another program</translation>
    </message>
</context>
<context>
    <name>Global_Hot_Keys</name>
    <message>
        <source>громкость +</source>
        <translation>volume +</translation>
    </message>
    <message>
        <source>громкость −</source>
        <translation>volume −</translation>
    </message>
    <message>
        <source>сабвуфер +</source>
        <translation>subwoofer +</translation>
    </message>
    <message>
        <source>сабвуфер −</source>
        <translation>subwoofer −</translation>
    </message>
    <message>
        <source>Hard Mute</source>
        <translation>Hard Mute</translation>
    </message>
    <message>
        <source>Горячая клавиша без модификатора не зарегистрирована: %1</source>
        <translation>Hot key without a modifier not registered: %1</translation>
    </message>
    <message>
        <source>Горячая клавиша занята другой программой: %1</source>
        <translation>Hot key held by another program: %1</translation>
    </message>
    <message>
        <source>Горячая клавиша не найдена на клавиатуре: %1</source>
        <translation>Hot key not found on the keyboard: %1</translation>
    </message>
    <message>
        <source>Горячая клавиша только с Shift набирает заглавную, не зарегистрирована: %1</source>
        <translation>Hot key with Shift alone types a capital, not registered: %1</translation>
    </message>
</context>
<context>
    <name>Id_Activity_Model</name>
    <message>
        <source>EXT отпр.</source>
        <translation>EXT sent</translation>
    </message>
    <message>
        <source>STD отпр.</source>
        <translation>STD sent</translation>
    </message>
    <message>
        <source>Тип</source>
        <translation>Type</translation>
    </message>
    <message>
        <source>Кадров</source>
        <translation>Frames</translation>
    </message>
    <message>
        <source>Период, мс</source>
        <translation>Period, ms</translation>
    </message>
    <message>
        <source>Прошло, с</source>
        <translation>Since last, s</translation>
    </message>
</context>
<context>
    <name>Power_History_Plot</name>
    <message>
        <source>Напряжения и состояние питания за последний час</source>
        <translation>Voltages and power state over the last hour</translation>
    </message>
    <message>
        <source> В</source>
        <translation> V</translation>
    </message>
    <message>
        <source>0 мин</source>
        <translation>0 min</translation>
    </message>
    <message>
        <source>АКБ</source>
        <translation>Battery</translation>
    </message>
    <message>
        <source>U_OUT</source>
        <translation>U_OUT</translation>
    </message>
    <message>
        <source>смена состояния</source>
        <translation>state change</translation>
    </message>
</context>
<context>
    <name>Power_Page</name>
    <message>
        <source>настройки питания</source>
        <translation>the power settings</translation>
    </message>
    <message>
        <source>опорное напряжение АЦП</source>
        <translation>the ADC reference voltage</translation>
    </message>
    <message>
        <source>сброс EEPROM</source>
        <translation>the EEPROM reset</translation>
    </message>
    <message>
        <source>Конфигурация</source>
        <translation>Configuration</translation>
    </message>
    <message>
        <source>ACC ON Delay :</source>
        <translation>ACC ON Delay :</translation>
    </message>
    <message>
        <source>VKL PC Delay :</source>
        <translation>VKL PC Delay :</translation>
    </message>
    <message>
        <source>R_OUT Delay :</source>
        <translation>R_OUT Delay :</translation>
    </message>
    <message>
        <source>AKB OFF Delay :</source>
        <translation>AKB OFF Delay :</translation>
    </message>
    <message>
        <source>ACC OFF Delay :</source>
        <translation>ACC OFF Delay :</translation>
    </message>
    <message>
        <source>OS SHUTDOWN TIME Delay :</source>
        <translation>OS SHUTDOWN TIME Delay :</translation>
    </message>
    <message>
        <source>AKB min :</source>
        <translation>AKB min :</translation>
    </message>
    <message>
        <source>VKL_AKB min :</source>
        <translation>VKL_AKB min :</translation>
    </message>
    <message>
        <source>Check PC_ON</source>
        <translation>Check PC_ON</translation>
    </message>
    <message>
        <source>SLEEP Mode</source>
        <translation>SLEEP Mode</translation>
    </message>
    <message>
        <source>Монитор</source>
        <translation>Monitor</translation>
    </message>
    <message>
        <source>Monitor ON Delay :</source>
        <translation>Monitor ON Delay :</translation>
    </message>
    <message>
        <source>Проходит одновременно с &quot;VKL PC Delay&quot;</source>
        <translation>Runs at the same time as &quot;VKL PC Delay&quot;</translation>
    </message>
    <message>
        <source>Monitor OFF Delay :</source>
        <translation>Monitor OFF Delay :</translation>
    </message>
    <message>
        <source>Проходит одновременно с &quot;OS SHUTDOWN Delay&quot;</source>
        <translation>Runs at the same time as &quot;OS SHUTDOWN Delay&quot;</translation>
    </message>
    <message>
        <source>Напряжения</source>
        <translation>Voltages</translation>
    </message>
    <message>
        <source>АКБ :</source>
        <translation>Battery :</translation>
    </message>
    <message>
        <source>U_OUT  :</source>
        <translation>U_OUT  :</translation>
    </message>
    <message>
        <source>Debug</source>
        <translation>Debug</translation>
    </message>
    <message>
        <source>STATE :</source>
        <translation>STATE :</translation>
    </message>
    <message>
        <source>Применить</source>
        <translation>Apply</translation>
    </message>
    <message>
        <source>Service</source>
        <translation>Service</translation>
    </message>
    <message>
        <source>&quot;Опорное&quot; напряжение АЦП :</source>
        <translation>ADC &quot;reference&quot; voltage :</translation>
    </message>
    <message>
        <source>Reset EEPROM</source>
        <translation>Reset EEPROM</translation>
    </message>
    <message>
        <source>t :</source>
        <translation>t :</translation>
    </message>
</context>
<context>
    <name>Sound_Page</name>
    <message>
        <source>60 Hz</source>
        <translation>60 Hz</translation>
    </message>
    <message>
        <source>80 Hz</source>
        <translation>80 Hz</translation>
    </message>
    <message>
        <source>100 Hz</source>
        <translation>100 Hz</translation>
    </message>
    <message>
        <source>200 Hz</source>
        <translation>200 Hz</translation>
    </message>
    <message>
        <source>1.0</source>
        <translation>1.0</translation>
    </message>
    <message>
        <source>1.25</source>
        <translation>1.25</translation>
    </message>
    <message>
        <source>1.5</source>
        <translation>1.5</translation>
    </message>
    <message>
        <source>2.0</source>
        <translation>2.0</translation>
    </message>
    <message>
        <source>500 Hz</source>
        <translation>500 Hz</translation>
    </message>
    <message>
        <source>1000 Hz</source>
        <translation>1000 Hz</translation>
    </message>
    <message>
        <source>1500 Hz</source>
        <translation>1500 Hz</translation>
    </message>
    <message>
        <source>2500 Hz</source>
        <translation>2500 Hz</translation>
    </message>
    <message>
        <source>0.5</source>
        <translation>0.5</translation>
    </message>
    <message>
        <source>0.75</source>
        <translation>0.75</translation>
    </message>
    <message>
        <source>1</source>
        <translation>1</translation>
    </message>
    <message>
        <source>10.0 kHz</source>
        <translation>10.0 kHz</translation>
    </message>
    <message>
        <source>12.5 kHz</source>
        <translation>12.5 kHz</translation>
    </message>
    <message>
        <source>15.0 kHz</source>
        <translation>15.0 kHz</translation>
    </message>
    <message>
        <source>17.5 kHz</source>
        <translation>17.5 kHz</translation>
    </message>
    <message>
        <source>flat</source>
        <translation>flat</translation>
    </message>
    <message>
        <source>120 Hz</source>
        <translation>120 Hz</translation>
    </message>
    <message>
        <source>160 Hz</source>
        <translation>160 Hz</translation>
    </message>
    <message>
        <source> db</source>
        <translation> db</translation>
    </message>
    <message>
        <source>Pri. Source</source>
        <translation>Pri. Source</translation>
    </message>
    <message>
        <source>Input 1</source>
        <translation>Input 1</translation>
    </message>
    <message>
        <source>Input 2</source>
        <translation>Input 2</translation>
    </message>
    <message>
        <source>Input 3</source>
        <translation>Input 3</translation>
    </message>
    <message>
        <source>Input 4</source>
        <translation>Input 4</translation>
    </message>
    <message>
        <source>AutoZero</source>
        <translation>AutoZero</translation>
    </message>
    <message>
        <source>Pri. Source Gain</source>
        <translation>Pri. Source Gain</translation>
    </message>
    <message>
        <source>0 db</source>
        <translation>0 db</translation>
    </message>
    <message>
        <source>Sec. Source</source>
        <translation>Sec. Source</translation>
    </message>
    <message>
        <source>Mute</source>
        <translation>Mute</translation>
    </message>
    <message>
        <source>Sec. Source Gain</source>
        <translation>Sec. Source Gain</translation>
    </message>
    <message>
        <source>RL + RR Source :</source>
        <translation>RL + RR Source :</translation>
    </message>
    <message>
        <source>Pri. source</source>
        <translation>Pri. source</translation>
    </message>
    <message>
        <source>Sec. source</source>
        <translation>Sec. source</translation>
    </message>
    <message>
        <source>Volume</source>
        <translation>Volume</translation>
    </message>
    <message>
        <source>Main Mute</source>
        <translation>Main Mute</translation>
    </message>
    <message>
        <source>Hard Mute</source>
        <translation>Hard Mute</translation>
    </message>
    <message>
        <source>Soft Mute</source>
        <translation>Soft Mute</translation>
    </message>
    <message>
        <source>Faders</source>
        <translation>Faders</translation>
    </message>
    <message>
        <source>Front Left</source>
        <translation>Front Left</translation>
    </message>
    <message>
        <source>Front Right</source>
        <translation>Front Right</translation>
    </message>
    <message>
        <source>Rear Left</source>
        <translation>Rear Left</translation>
    </message>
    <message>
        <source>Rear Right</source>
        <translation>Rear Right</translation>
    </message>
    <message>
        <source>Subwoofer</source>
        <translation>Subwoofer</translation>
    </message>
    <message>
        <source>Sub. cut-off :</source>
        <translation>Sub. cut-off :</translation>
    </message>
    <message>
        <source>Equalizer</source>
        <translation>Equalizer</translation>
    </message>
    <message>
        <source>Bass</source>
        <translation>Bass</translation>
    </message>
    <message>
        <source>Center Freq. :</source>
        <translation>Center Freq. :</translation>
    </message>
    <message>
        <source>Quality Factor :</source>
        <translation>Quality Factor :</translation>
    </message>
    <message>
        <source>Middle</source>
        <translation>Middle</translation>
    </message>
    <message>
        <source>Treble</source>
        <translation>Treble</translation>
    </message>
    <message>
        <source>Delays</source>
        <translation>Delays</translation>
    </message>
    <message>
        <source>ACC_ON Delay :</source>
        <translation>ACC_ON Delay :</translation>
    </message>
</context>
<context>
    <name>Widget</name>
    <message>
        <source>Korvantexa Tabrix R44</source>
        <translation>Korvantexa Tabrix R44</translation>
    </message>
    <message>
        <source>Info</source>
        <translation>Info</translation>
    </message>
    <message>
        <source>Tabrix info</source>
        <translation>Tabrix info</translation>
    </message>
    <message>
        <source>Версия железа :</source>
        <translation>Hardware version :</translation>
    </message>
    <message>
        <source>Версия прошивки :</source>
        <translation>Firmware version :</translation>
    </message>
    <message>
        <source>NetPower</source>
        <translation>NetPower</translation>
    </message>
    <message>
        <source>Sound Amp</source>
        <translation>Sound Amp</translation>
    </message>
    <message>
        <source>PWM Control</source>
        <translation>PWM Control</translation>
    </message>
    <message>
        <source>CAN Buttons</source>
        <translation>CAN Buttons</translation>
    </message>
    <message>
        <source>CAN 2.0</source>
        <translation>CAN 2.0</translation>
    </message>
    <message>
        <source>CAN Timers</source>
        <translation>CAN Timers</translation>
    </message>
    <message>
        <source>Аппаратные</source>
        <translation>Hardware</translation>
    </message>
    <message>
        <source>Программные</source>
        <translation>Software</translation>
    </message>
    <message>
        <source>CAN Triggers</source>
        <translation>CAN Triggers</translation>
    </message>
    <message>
        <source>CAN Text</source>
        <translation>CAN Text</translation>
    </message>
    <message>
        <source>CAN Filters</source>
        <translation>CAN Filters</translation>
    </message>
    <message>
        <source>Статус устройства :</source>
        <translation>Device status :</translation>
    </message>
    <message>
        <source>Сохранить настройки</source>
        <translation>Save settings</translation>
    </message>
    <message>
        <source>Автозагрузка</source>
        <translation>Start with session</translation>
    </message>
    <message>
        <source>Показать</source>
        <translation>Show</translation>
    </message>
    <message>
        <source>Выход</source>
        <translation>Quit</translation>
    </message>
    <message>
        <source>Korvantexa Tabrix</source>
        <translation>Korvantexa Tabrix</translation>
    </message>
    <message>
        <source>Спрятать</source>
        <translation>Hide</translation>
    </message>
    <message>
        <source>Программа уже запущена.</source>
        <translation>The program is already running.</translation>
    </message>
    <message>
        <source>Плата найдена (%1), но открыть её нельзя: %2.
Установите правило udev %3 и подключите плату заново.</source>
        <translation>The board is there (%1) but cannot be opened: %2.
Install the udev rule %3 and plug the board in again.</translation>
    </message>
    <message>
        <source>Ошибка!</source>
        <translation>Error!</translation>
    </message>
    <message>
        <source>Настройки не сохранены: нет доступа к %1</source>
        <translation>Settings not saved: no access to %1</translation>
    </message>
    <message>
        <source>Автозагрузка не изменена: %1</source>
        <translation>Start with session not changed: %1</translation>
    </message>
    <message>
        <source>строка, которую нельзя прочитать</source>
        <translation>a line that cannot be read</translation>
    </message>
    <message>
        <source>незакрытая кавычка или \ в конце строки поглотили следующие строки</source>
        <translation>an unclosed quote or a \ at a line&apos;s end took in the lines after it</translation>
    </message>
    <message>
        <source>списки триггеров разной длины</source>
        <translation>trigger lists of unequal length</translation>
    </message>
    <message>
        <source>это не обычный файл</source>
        <translation>not a regular file</translation>
    </message>
    <message>
        <source>нет прав на чтение</source>
        <translation>no permission to read it</translation>
    </message>
    <message>
        <source>Файл настроек %1 прочитан не полностью (%2): перед записью он будет сохранён рядом</source>
        <translation>Settings file %1 was not read whole (%2): it will be kept beside the new one when the settings are saved</translation>
    </message>
    <message>
        <source>Настройки не сохранены: файл %1 прочитан не полностью и не сохранён рядом (%2)</source>
        <translation>Settings not saved: file %1 was not read whole and could not be kept aside (%2)</translation>
    </message>
    <message>
        <source>Файл настроек прочитан не полностью (%1): сохранён как %2</source>
        <translation>Settings file was not read whole (%1): kept as %2</translation>
    </message>
    <message>
        <source>Файл настроек %1 прочитан не полностью (%2)</source>
        <translation>Settings file %1 was not read whole (%2)</translation>
    </message>
    <message>
        <source>Файл настроек: %1</source>
        <translation>Settings file: %1</translation>
    </message>
    <message>
        <source>Файл настроек: %1 (папка только для чтения: сохраняются в %2)</source>
        <translation>Settings file: %1 (read-only folder: saved to %2)</translation>
    </message>
    <message>
        <source>Анализ</source>
        <translation>Sniffer</translation>
    </message>
    <message>
        <source>Сессионная шина D-Bus: %1</source>
        <translation>Session bus (D-Bus): %1</translation>
    </message>
    <message>
        <source>Сессионная шина D-Bus: нет (%1)</source>
        <translation>Session bus (D-Bus): none (%1)</translation>
    </message>
    <message>
        <source> (и ещё %1)</source>
        <translation> (and %1 more)</translation>
    </message>
    <message>
        <source>больше %1 МиБ</source>
        <translation>over %1 MiB</translation>
    </message>
    <message>
        <source>Настройки не сохранены: файл %1 вышел бы больше %2 МиБ (слишком длинные тексты кадров); прежний файл не тронут</source>
        <translation>Settings not saved: file %1 would be over %2 MiB (frame texts too long); the old file is untouched</translation>
    </message>
    <message>
        <source>Плата не отвечает вовремя: команды и кадры до неё не доходят</source>
        <translation>The board does not answer in time: commands and frames do not reach it</translation>
    </message>
    <message>
        <source>Плата подключена, но не отвечает вовремя</source>
        <translation>The board is connected but does not answer in time</translation>
    </message>
    <message>
        <source>Чтение настроек платы…</source>
        <translation>Reading the board&apos;s settings…</translation>
    </message>
</context>
<context>
    <name>Write_Report</name>
    <message>
        <source>Не записано в плату: %1 (плата не ответила вовремя)</source>
        <translation>Not written to the board: %1 (the board did not answer in time)</translation>
    </message>
    <message>
        <source>Не записано в плату: %1 (плата не подключена)</source>
        <translation>Not written to the board: %1 (no board connected)</translation>
    </message>
</context>
</TS>
