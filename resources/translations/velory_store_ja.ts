<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja">
<context>
    <name></name>
    <message id="store.not_saving">
        <source>Dictations are not being saved</source>
        <translation>音声入力が保存されていません</translation>
    </message>
    <message id="store.reason.not_a_database">
        <source>The history file is damaged: it is no longer a database.</source>
        <translation>履歴ファイルが壊れています。データベースとして読めなくなっています。</translation>
    </message>
    <message id="store.reason.malformed">
        <source>The history file is damaged: its contents are malformed.</source>
        <translation>履歴ファイルが壊れています。内容の形式が崩れています。</translation>
    </message>
    <message id="store.reason.locked">
        <source>Another program has the history file locked.</source>
        <translation>別のプログラムが履歴ファイルをロックしています。</translation>
    </message>
    <message id="store.reason.permission_denied">
        <source>Permission to read or write the history file was refused.</source>
        <translation>履歴ファイルの読み書きが許可されていません。</translation>
    </message>
    <message id="store.reason.disk_full">
        <source>The disk that holds the history file is full.</source>
        <translation>履歴ファイルのあるディスクがいっぱいです。</translation>
    </message>
    <message id="store.reason.disk_error">
        <source>The disk failed while reading or writing the history file.</source>
        <translation>履歴ファイルの読み書き中にディスクのエラーが起きました。</translation>
    </message>
    <message id="store.reason.not_a_file">
        <source>Something that is not a file is where the history file belongs.</source>
        <translation>履歴ファイルの場所に、ファイルではないものがあります。</translation>
    </message>
    <message id="store.reason.no_data_folder">
        <source>There is no folder for the history: neither XDG_DATA_HOME nor HOME is set.</source>
        <translation>履歴を保存するフォルダーがありません。XDG_DATA_HOME も HOME も設定されていません。</translation>
    </message>
    <message id="store.reason.other %1">
        <source>The history file could not be opened: %1</source>
        <translation>履歴ファイルを開けませんでした: %1</translation>
    </message>
    <message id="store.damaged_hint">
        <source>Starting a new history moves the damaged file aside; nothing is deleted.</source>
        <translation>新しい履歴を始めると、壊れたファイルは別の名前で残されます。何も削除されません。</translation>
    </message>
    <message id="store.file %1">
        <source>History file: %1</source>
        <translation>履歴ファイル: %1</translation>
    </message>
    <message id="store.restart_hint">
        <source>Once this is mended, restart velory to save dictations again.</source>
        <translation>原因を解消してから velory を再起動すると、再び保存されるようになります。</translation>
    </message>
    <message id="store.move_failed %1">
        <source>The damaged file could not be moved aside: %1</source>
        <translation>壊れたファイルを移動できませんでした: %1</translation>
    </message>
    <message id="store.kept_damaged_file %1">
        <source>A new history was started. The damaged file is kept as %1</source>
        <translation>新しい履歴を始めました。壊れたファイルは %1 として残してあります</translation>
    </message>
    <message id="store.start_new_history">
        <source>Start a new history</source>
        <translation>新しい履歴を始める</translation>
    </message>
    <message id="history.load_error">
        <source>The history could not be opened. New dictations are not being saved.</source>
        <translation>履歴を開けませんでした。新しい音声入力は保存されていません。</translation>
    </message>
</context>
</TS>
