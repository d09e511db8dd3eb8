#!/usr/bin/python3
"""Draws the example pictures as 256-colour PCX files (needs Pillow).

Run from anywhere: the pictures land beside this script.
"""
import math
from pathlib import Path

from PIL import Image, ImageDraw

HERE = Path(__file__).resolve().parent
WHITE, BLACK, RED, GREEN, BLUE, BROWN = range(6)
PALETTE = [255, 255, 255, 0, 0, 0, 200, 30, 30, 40, 150, 40, 40, 60, 200, 120, 80, 30]


def canvas(width, height):
    image = Image.new("P", (width, height), WHITE)
    image.putpalette(PALETTE + [0] * (768 - len(PALETTE)))
    return image, ImageDraw.Draw(image)


def house():
    image, draw = canvas(320, 240)
    draw.rectangle((80, 110, 230, 210), outline=BLACK)            # walls
    draw.polygon([(70, 110), (155, 40), (240, 110)], outline=RED)  # roof, touching the walls
    draw.rectangle((140, 160, 170, 210), outline=BROWN)           # door, on the wall's base
    draw.rectangle((100, 130, 125, 150), outline=BLUE)            # windows, inside the walls
    draw.rectangle((185, 130, 210, 150), outline=BLUE)
    draw.ellipse((260, 20, 300, 60), outline=RED)                 # sun
    draw.line((20, 225, 300, 225), fill=GREEN)                    # ground
    draw.line((30, 225, 30, 170), fill=BROWN)                     # tree
    draw.ellipse((10, 130, 50, 170), outline=GREEN)
    image.save(HERE / "house.pcx")


def nested():
    image, draw = canvas(240, 240)
    for inset in range(10, 120, 12):                               # rings 12 apart stay apart
        draw.rectangle((inset, inset, 239 - inset, 239 - inset), outline=BLACK)
    image.save(HERE / "nested.pcx")


def sixty_four():
    image, draw = canvas(330, 330)
    for row in range(8):
        for column in range(8):
            x, y = 20 + 40 * column, 20 + 40 * row
            draw.ellipse((x, y, x + 20, y + 20), outline=BLUE)
    image.save(HERE / "sixty-four.pcx")


def odd_width():
    image, draw = canvas(201, 99)
    draw.line((10, 10, 190, 88), fill=BLACK)
    draw.line((10, 88, 90, 10), fill=RED)
    draw.rectangle((150, 15, 185, 40), outline=BLUE)
    image.save(HERE / "odd-width.pcx")


def colouring_page():
    """A black-and-white line drawing, as a colouring book has them."""
    image, draw = canvas(320, 240)
    line = {"fill": BLACK, "width": 2}
    draw.ellipse((60, 70, 190, 150), outline=BLACK, width=2)                  # fish
    draw.polygon([(188, 110), (240, 75), (240, 145)], outline=BLACK, width=2)  # its tail
    draw.ellipse((85, 95, 97, 107), outline=BLACK, width=2)                   # its eye, inside
    draw.arc((120, 85, 170, 135), 300, 60, **line)                           # its gill
    for x, y, r in ((70, 45, 8), (95, 25, 11), (120, 40, 6)):                 # bubbles
        draw.ellipse((x - r, y - r, x + r, y + r), outline=BLACK, width=2)
    draw.line((10, 225, 310, 225), **line)                                    # the sea floor
    for base in (30, 270):                                                    # weed on it
        points = [(base + (8 if k % 2 else -8), 225 - 20 * k) for k in range(7)]
        draw.line(points, joint="curve", **line)
    star = [(250 + (r * math.cos(math.pi / 2 + k * math.pi / 5)), 190 - (r * math.sin(math.pi / 2 + k * math.pi / 5)))
            for k, r in zip(range(10), [22, 9] * 5)]
    draw.polygon(star, outline=BLACK, width=2)                                # a starfish
    image.save(HERE / "colouring-page.pcx")


if __name__ == "__main__":
    house()
    nested()
    sixty_four()
    odd_width()
    colouring_page()
