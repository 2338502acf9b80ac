<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja">
<context>
    <name></name>
    <message id="engine.apple_native">
        <source>Live transcription on this computer</source>
        <translation>このコンピューター上のライブ文字起こし</translation>
    </message>
    <message id="menu.quit">
        <source>Quit velory</source>
        <translation>velory を終了</translation>
    </message>
    <message id="general.mode_proxy">
        <source>velory Service</source>
        <translation>velory サービス</translation>
    </message>
    <message id="general.mode_cloud">
        <source>Cloud (your own API key)</source>
        <translation>クラウド（自分の API キー）</translation>
    </message>
    <message id="general.mode_local">
        <source>On this computer</source>
        <translation>このコンピュータ上</translation>
    </message>
    <message id="translation.off">
        <source>Translation off</source>
        <translation>翻訳オフ</translation>
    </message>
    <message id="translation.translate_to %@">
        <source>Translate to %1</source>
        <translation>%1に翻訳</translation>
    </message>
    <message id="translation.download_required">
        <source>download required</source>
        <translation>ダウンロードが必要</translation>
    </message>
    <message id="translation.unsupported">
        <source>not supported</source>
        <translation>非対応</translation>
    </message>
    <message id="translation.start_failed">
        <source>Translation could not start. Check that the languages are installed.</source>
        <translation>翻訳を開始できませんでした。言語がインストールされているか確認してください。</translation>
    </message>
    <message id="translation.failed">
        <source>Translation stopped after repeated failures. Choose the language again to retry.</source>
        <translation>翻訳の失敗が続いたため停止しました。もう一度言語を選ぶと再試行します。</translation>
    </message>
    <message id="translation.open_settings">
        <source>Language Settings…</source>
        <translation>言語設定…</translation>
    </message>
</context>
</TS>
