#!/usr/bin/env python3
# Writes the hand-written fixtures of this folder: RTF files holding objects the way a word
# processor of another vendor stores them (an OLE1 record around the object's native data,
# the result picture beside it). Run from this folder; the inputs are the .doc (a compound
# file written by LibreOffice), the .bmp and the .png next to it.
import struct

def ole1_embedded(class_name, native):
    cls = class_name.encode('ascii') + b'\0'
    out = struct.pack('<II', 0x0501, 2)
    out += struct.pack('<I', len(cls)) + cls
    out += struct.pack('<I', 0) + struct.pack('<I', 0)  # topic, item
    out += struct.pack('<I', len(native)) + native
    out += struct.pack('<II', 0x0501, 0)                  # no presentation of its own
    return out

def hexlines(data):
    h = data.hex()
    return '\r\n'.join(h[i:i + 128] for i in range(0, len(h), 128))

def obj(class_name, native, w, h, png):
    return ('{\\object\\objemb\\objw%d\\objh%d{\\*\\objclass %s}{\\*\\objdata\r\n%s\r\n}'
            '{\\result{\\pict\\pngblip\\picw40\\pich30\\picwgoal%d\\pichgoal%d\r\n%s\r\n}}}'
            % (w, h, class_name, hexlines(ole1_embedded(class_name, native)), w, h, hexlines(png)))

doc = open('embedded-word97.doc', 'rb').read()
bmp = open('paint.bmp', 'rb').read()
png = open('result-blue.png', 'rb').read()
rtf = ('{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\froman Times New Roman;}}\r\n'
       '\\pard\\plain Un tableau : ' + obj('Word.Document.8', doc, 600, 450, png) +
       ' et une image : ' + obj('PBrush', bmp, 600, 450, png) + ' fin.\\par\r\n}\r\n')
open('foreign-objects.rtf', 'w', newline='').write(rtf)
