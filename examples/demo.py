"""A short tour of brontel."""
import brontel as bt

print("brontel exports", len(bt.__all__), "names")
print("first:", bt.__all__[:4])
