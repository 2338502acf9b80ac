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
    <message id="notice.still_processing">
        <source>Still working on the last dictation</source>
        <translation>前回の音声入力を処理中です</translation>
    </message>
    <message id="notice.too_short">
        <source>Hold the key a little longer to dictate</source>
        <translation>音声入力するにはキーをもう少し長く押してください</translation>
    </message>
    <message id="error.api_key_missing">
        <source>Add your Groq API key in Settings</source>
        <translation>設定で Groq API キーを追加してください</translation>
    </message>
    <message id="error.model_not_downloaded">
        <source>Download a local model in Settings</source>
        <translation>設定でローカルモデルをダウンロードしてください</translation>
    </message>
    <message id="error.mic_permission_denied">
        <source>Microphone access is not allowed</source>
        <translation>マイクへのアクセスが許可されていません</translation>
    </message>
    <message id="error.no_audio_data">
        <source>No audio was recorded</source>
        <translation>音声が録音されませんでした</translation>
    </message>
    <message id="error.mic_silent">
        <source>The recording was silent. Is the microphone muted?</source>
        <translation>録音が無音でした。マイクがミュートになっていませんか？</translation>
    </message>
    <message id="error.transcription_timeout">
        <source>Transcription took too long</source>
        <translation>文字起こしに時間がかかりすぎました</translation>
    </message>
    <message id="error.generic">
        <source>Something went wrong. Please try again</source>
        <translation>問題が発生しました。もう一度お試しください</translation>
    </message>
    <message id="error.accessibility_paste">
        <source>The text is on the clipboard: paste it with Ctrl+V</source>
        <translation>テキストはクリップボードにあります。Ctrl+V で貼り付けてください</translation>
    </message>
</context>
</TS>
