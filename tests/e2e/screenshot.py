"""Reading the binary PPM files that the X session scripts make of their screenshots."""


def read_p6(path):
    """Width, height and the RGB bytes of a binary PPM file (P6, 8 bits a channel)."""
    data = open(path, 'rb').read()
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        start = pos
        while not data[pos:pos + 1].isspace():
            pos += 1
        fields.append(data[start:pos])
    pos += 1
    w, h = int(fields[1]), int(fields[2])
    return w, h, data[pos:pos + w * h * 3]
