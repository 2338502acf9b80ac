<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name></name>
    <message id="store.not_saving">
        <source>Dictations are not being saved</source>
        <translation>Dictations are not being saved</translation>
    </message>
    <message id="store.reason.not_a_database">
        <source>The history file is damaged: it is no longer a database.</source>
        <translation>The history file is damaged: it is no longer a database.</translation>
    </message>
    <message id="store.reason.malformed">
        <source>The history file is damaged: its contents are malformed.</source>
        <translation>The history file is damaged: its contents are malformed.</translation>
    </message>
    <message id="store.reason.locked">
        <source>Another program has the history file locked.</source>
        <translation>Another program has the history file locked.</translation>
    </message>
    <message id="store.reason.permission_denied">
        <source>Permission to read or write the history file was refused.</source>
        <translation>Permission to read or write the history file was refused.</translation>
    </message>
    <message id="store.reason.disk_full">
        <source>The disk that holds the history file is full.</source>
        <translation>The disk that holds the history file is full.</translation>
    </message>
    <message id="store.reason.disk_error">
        <source>The disk failed while reading or writing the history file.</source>
        <translation>The disk failed while reading or writing the history file.</translation>
    </message>
    <message id="store.reason.not_a_file">
        <source>Something that is not a file is where the history file belongs.</source>
        <translation>Something that is not a file is where the history file belongs.</translation>
    </message>
    <message id="store.reason.no_data_folder">
        <source>There is no folder for the history: neither XDG_DATA_HOME nor HOME is set.</source>
        <translation>There is no folder for the history: neither XDG_DATA_HOME nor HOME is set.</translation>
    </message>
    <message id="store.reason.other %1">
        <source>The history file could not be opened: %1</source>
        <translation>The history file could not be opened: %1</translation>
    </message>
    <message id="store.damaged_hint">
        <source>Starting a new history moves the damaged file aside; nothing is deleted.</source>
        <translation>Starting a new history moves the damaged file aside; nothing is deleted.</translation>
    </message>
    <message id="store.file %1">
        <source>History file: %1</source>
        <translation>History file: %1</translation>
    </message>
    <message id="store.restart_hint">
        <source>Once this is mended, restart velory to save dictations again.</source>
        <translation>Once this is mended, restart velory to save dictations again.</translation>
    </message>
    <message id="store.move_failed %1">
        <source>The damaged file could not be moved aside: %1</source>
        <translation>The damaged file could not be moved aside: %1</translation>
    </message>
    <message id="store.kept_damaged_file %1">
        <source>A new history was started. The damaged file is kept as %1</source>
        <translation>A new history was started. The damaged file is kept as %1</translation>
    </message>
    <message id="store.start_new_history">
        <source>Start a new history</source>
        <translation>Start a new history</translation>
    </message>
    <message id="history.load_error">
        <source>The history could not be opened. New dictations are not being saved.</source>
        <translation>The history could not be opened. New dictations are not being saved.</translation>
    </message>
</context>
</TS>
