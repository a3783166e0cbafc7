<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>Viewer</name>
    <message>
        <source>Open</source>
        <translation>Open (localised A)</translation>
    </message>
</context>
</TS>
